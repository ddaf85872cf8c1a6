#!/usr/bin/env python3
"""A WebSocket echo server on 127.0.0.1 written with asyncio alone.

Prints "PORT <n>" once it listens. The path picks how messages come back:
"/text" echoes as text frames, "/binary" as binary frames. Some messages are
commands: "close4000" makes the server close with code 4000, "drop" makes it
cut the connection without any close frame. The names in VIOLATIONS make it send
that faulty frame and turn hostile: from then on it ignores every frame, a close
frame too, and never closes the connection itself. "hostileclosed" answers how
many hostile connections the client has closed so far.
"""
import asyncio
import base64
import hashlib
import struct

GUID = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11"


def frame(opcode, payload):
    head = bytes([0x80 | opcode])
    size = len(payload)
    if size < 126:
        head += bytes([size])
    elif size < 65536:
        head += bytes([126]) + struct.pack("!H", size)
    else:
        head += bytes([127]) + struct.pack("!Q", size)
    return head + payload


VIOLATIONS = {
    # A server's frames are never masked.
    b"masked": bytes([0x81, 0x80 | 2]) + b"\x01\x02\x03\x04" + bytes([ord("h") ^ 1, ord("i") ^ 2]),
    # RSV1 without an extension that gives it a meaning.
    b"reserved": bytes([0x80 | 0x40 | 0x1, 2]) + b"hi",
    # Opcode 3 is reserved.
    b"opcode": bytes([0x80 | 0x3, 0]),
    b"utf8": frame(1, b"\xc3\x28"),
}


async def read_frame(reader):
    first, second = await reader.readexactly(2)
    fin, opcode = first & 0x80, first & 0x0F
    size = second & 0x7F
    if size == 126:
        (size,) = struct.unpack("!H", await reader.readexactly(2))
    elif size == 127:
        (size,) = struct.unpack("!Q", await reader.readexactly(8))
    mask = await reader.readexactly(4) if second & 0x80 else b"\0\0\0\0"
    data = bytearray(await reader.readexactly(size))
    for i in range(size):
        data[i] ^= mask[i % 4]
    return bool(fin), opcode, bytes(data)


hostile_closed = 0


async def handle(reader, writer):
    global hostile_closed
    hostile = False
    try:
        request = (await reader.readuntil(b"\r\n\r\n")).decode("latin-1")
        lines = request.split("\r\n")
        path = lines[0].split(" ")[1]
        headers = {}
        for line in lines[1:]:
            if ":" in line:
                name, value = line.split(":", 1)
                headers[name.strip().lower()] = value.strip()
        accept = base64.b64encode(hashlib.sha1((headers["sec-websocket-key"] + GUID).encode()).digest()).decode()
        writer.write(("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                      f"Sec-WebSocket-Accept: {accept}\r\n\r\n").encode())
        reply_opcode = 2 if path == "/binary" else 1
        message = b""
        while True:
            fin, opcode, data = await read_frame(reader)
            if hostile:
                continue
            if opcode == 8:
                writer.write(frame(8, data[:2]))
                await writer.drain()
                break
            if opcode == 9:
                writer.write(frame(10, data))
                continue
            if opcode == 10:
                continue
            message += data
            if not fin:
                continue
            text, message = message, b""
            if text == b"close4000":
                writer.write(frame(8, struct.pack("!H", 4000) + b"bye"))
                await writer.drain()
                continue
            if text == b"drop":
                writer.transport.abort()
                return
            if text == b"hostileclosed":
                text = str(hostile_closed).encode()
            if text in VIOLATIONS:
                writer.write(VIOLATIONS[text])
                await writer.drain()
                hostile = True
                continue
            writer.write(frame(reply_opcode, text))
            await writer.drain()
    except (asyncio.IncompleteReadError, ConnectionError, KeyError, IndexError):
        pass
    if hostile:
        hostile_closed += 1
    writer.close()


async def main():
    server = await asyncio.start_server(handle, "127.0.0.1", 0)
    print(f"PORT {server.sockets[0].getsockname()[1]}", flush=True)
    async with server:
        await server.serve_forever()


if __name__ == "__main__":
    asyncio.run(main())
