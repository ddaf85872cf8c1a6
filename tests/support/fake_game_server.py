#!/usr/bin/env python3
"""A game world on 127.0.0.1 that plays a scenario against the client.

    fake_game_server.py SCENARIO.json    prints "PORT <n>", then serves connections
    fake_game_server.py --self-test      checks the framing and XTEA against known bytes

Written from the wire description alone (frames, Adler-32, sequence numbers, XTEA, the
login message and its raw RSA block); it shares no code with the client.

The scenario (JSON):
    version          client version: the framing (block framing from 1405), the world-name
                     line (from 1200) and the login fields depend on it
    protocolVersion  defaults to version
    features         list of the feature numbers the client has on
    rsa              {"n": ..., "d": ...} the private key, as decimal or 0x-hex text
    login            expected login fields (any of the names decode_login gives; "block" is the
                     block after RSA decryption, in hex)
    transcript       file that receives one JSON object per line, flushed at once
    timeout          seconds any one wait for the client may take (default 10)
    connections      optional list of step lists: connection n runs the n-th list (a client
                     that logs in again after the server's queue), later ones run "steps"
    steps            run in order on every connection not given in "connections":
        {"send": "hex"}              one server message body, framed as the client expects (with
                                     feature 61 below 1405 the first one gets its size in front)
        {"sendRaw": "hex"}           bytes as they are
        {"expect": "login"}          the next client message is the login: decoded, checked
                                     against "login" (a "login" of the step's own replaces it)
        {"expect": "hex"}            the next client message is exactly these bytes
        {"expect": "hex", "prefix": true}   ... starts with them
        {"expect": "hex", "atLeast": n}     the next n or more client messages are exactly these
                                     bytes (a held key's repeats); the first other one is
                                     left to the next step
        {"record": true}             records every later client message until the client closes
        {"expectClose": true}        the client closes the connection, sending nothing more
        {"pause": seconds}           waits that long before the next step (a slow world)
        {"close": true}              orderly close (FIN)
        {"reset": true}              close with a reset (RST)

Transcript events: connect, world (the world-name line), login (decoded fields), message
(every other client message: hex, opcode, frame), closed (by "client" or "server"),
error (text), done. A scenario that runs to its end without an error writes done.
"""
import json
import select
import socket
import struct
import sys
import time
import zlib

BLOCK_FRAMING_VERSION = 1405
WORLD_NAME_VERSION = 1200

# Feature numbers the wire format depends on.
CHECKSUM = 1
ACCOUNT_NAMES = 2
CHALLENGE = 3
MESSAGE_SIZE_CHECK = 61
PREAMBLE = 62
LOGIN_ENCRYPTION = 63
CLIENT_VERSION_FIELD = 64
CONTENT_REVISION = 65
AUTHENTICATOR = 67
SESSION_KEY = 69
SEQUENCED_PACKETS = 90

MASK = 0xFFFFFFFF
DELTA = 0x9E3779B9


# --- XTEA: 32 cycles over 8-byte blocks, each block two little-endian words ---

def xtea_encrypt(data, key):
    out = bytearray()
    for offset in range(0, len(data), 8):
        v0, v1 = struct.unpack_from("<II", data, offset)
        total = 0
        for _ in range(32):
            v0 = (v0 + ((((v1 << 4) ^ (v1 >> 5)) + v1) ^ (total + key[total & 3]))) & MASK
            total = (total + DELTA) & MASK
            v1 = (v1 + ((((v0 << 4) ^ (v0 >> 5)) + v0) ^ (total + key[(total >> 11) & 3]))) & MASK
        out += struct.pack("<II", v0, v1)
    return bytes(out)


def xtea_decrypt(data, key):
    out = bytearray()
    for offset in range(0, len(data), 8):
        v0, v1 = struct.unpack_from("<II", data, offset)
        total = 0xC6EF3720
        for _ in range(32):
            v1 = (v1 - ((((v0 << 4) ^ (v0 >> 5)) + v0) ^ (total + key[(total >> 11) & 3]))) & MASK
            total = (total - DELTA) & MASK
            v0 = (v0 - ((((v1 << 4) ^ (v1 >> 5)) + v1) ^ (total + key[total & 3]))) & MASK
        out += struct.pack("<II", v0, v1)
    return bytes(out)


def adler(data):
    return zlib.adler32(data) & MASK


class FrameError(Exception):
    pass


class Framing:
    """One direction's frame layout; both ends of a connection switch the same flags."""

    def __init__(self, version, checksum=False, sequence=False):
        self.block = version >= BLOCK_FRAMING_VERSION
        self.checksum = checksum
        self.sequence = sequence
        self.xtea = False
        self.key = (0, 0, 0, 0)
        self.packet_number = 0

    def has_field(self):
        return self.block or self.sequence or self.checksum

    def encode(self, message):
        body = bytes(message)
        if self.block:
            fill = 7 - len(body) % 8
            body = bytes([fill]) + body + bytes(fill)
            if self.xtea:
                body = xtea_encrypt(body, self.key)
        elif self.xtea:
            body = struct.pack("<H", len(body)) + body
            body += bytes(-len(body) % 8)
            body = xtea_encrypt(body, self.key)
        if self.sequence:
            field = struct.pack("<I", self.packet_number)
            self.packet_number = (self.packet_number + 1) & MASK
        elif self.checksum or self.block:
            field = struct.pack("<I", adler(body) if self.checksum else 0)
        else:
            field = b""
        size = len(body) // 8 if self.block else len(field) + len(body)
        return struct.pack("<H", size) + field + body

    def frame_length(self, header):
        """Bytes that follow the 2-byte size field."""
        (size,) = struct.unpack("<H", header)
        length = size * 8 + 4 if self.block else size
        if length <= 0:
            raise FrameError("frame of size 0")
        return length

    def decode(self, rest):
        """The message carried by the bytes after the size field; checks the 4-byte field."""
        body = rest
        if self.has_field():
            if len(rest) < 4:
                raise FrameError("frame shorter than its 4-byte field")
            (field,) = struct.unpack_from("<I", rest)
            body = rest[4:]
            if self.sequence:
                if field != self.packet_number:
                    raise FrameError("sequence number %d, expected %d" % (field, self.packet_number))
                self.packet_number = (self.packet_number + 1) & MASK
            elif self.checksum and field != adler(body):
                raise FrameError("checksum %08X, expected %08X" % (field, adler(body)))
        if self.block:
            if not body or len(body) % 8:
                raise FrameError("block area of %d bytes" % len(body))
            if self.xtea:
                body = xtea_decrypt(body, self.key)
            fill = body[0]
            if fill > 7 or any(body[len(body) - fill:]):
                raise FrameError("bad fill of %d bytes" % fill)
            return body[1:len(body) - fill]
        if self.xtea:
            if len(body) % 8:
                raise FrameError("encrypted body of %d bytes" % len(body))
            body = xtea_decrypt(body, self.key)
            (n,) = struct.unpack_from("<H", body)
            if n + 2 > len(body):
                raise FrameError("decrypted length %d of %d bytes" % (n, len(body)))
            return body[2:2 + n]
        return body


class Reader:
    def __init__(self, data):
        self.data = data
        self.pos = 0

    def take(self, count):
        if self.pos + count > len(self.data):
            raise FrameError("login message ends at byte %d, %d more wanted" % (len(self.data), count))
        chunk = self.data[self.pos:self.pos + count]
        self.pos += count
        return chunk

    def u8(self):
        return self.take(1)[0]

    def u16(self):
        return struct.unpack("<H", self.take(2))[0]

    def u32(self):
        return struct.unpack("<I", self.take(4))[0]

    def string(self):
        return self.take(self.u16()).decode("latin-1")

    def rest(self):
        return self.take(len(self.data) - self.pos)


def decode_login(message, version, features, rsa):
    """The fields of the login message, in the order the client writes them."""
    r = Reader(message)
    fields = {"opcode": r.u8(), "os": r.u16(), "protocolVersion": r.u16()}
    if CLIENT_VERSION_FIELD in features:
        fields["clientVersion"] = r.u32()
    if version >= 1281:
        fields["versionText"] = r.string()
    if version >= 1334:
        fields["appearancesHash"] = r.string()
    elif CONTENT_REVISION in features:
        fields["contentRevision"] = r.u16()
    if PREAMBLE in features:
        fields["preamble"] = r.u8()
    block = r.rest()
    if LOGIN_ENCRYPTION in features:
        if not rsa:
            raise FrameError("an encrypted login, and no key in the scenario")
        n, d = rsa
        size = (n.bit_length() + 7) // 8
        if len(block) != size:
            raise FrameError("RSA block of %d bytes, key of %d" % (len(block), size))
        block = pow(int.from_bytes(block, "big"), d, n).to_bytes(size, "big")
    fields["blockSize"] = len(block)
    fields["block"] = to_hex(block)
    r = Reader(block)
    if LOGIN_ENCRYPTION in features:
        fields["keyMarker"] = r.u8()
        fields["key"] = [r.u32() for _ in range(4)]
    fields["separator"] = r.u8()
    if SESSION_KEY in features:
        fields["sessionKey"] = r.string()
        fields["character"] = r.string()
    else:
        fields["account"] = r.string() if ACCOUNT_NAMES in features else r.u32()
        fields["character"] = r.string()
        fields["password"] = r.string()
        if AUTHENTICATOR in features:
            fields["token"] = r.string()
    if CHALLENGE in features:
        fields["challengeTimestamp"] = r.u32()
        fields["challengeRandom"] = r.u8()
    tail = r.rest()
    if any(tail):
        r = Reader(tail)
        fields["extendedData"] = r.string()
        tail = r.rest()
        if any(tail):
            raise FrameError("bytes after the extended data: " + tail.hex(" ").upper())
    fields["padding"] = len(tail)
    return fields


def parse_hex(text):
    return bytes.fromhex(text.replace(" ", ""))


def to_hex(data):
    return data.hex(" ").upper()


class Transcript:
    def __init__(self, path):
        self.file = open(path, "a", encoding="utf-8")

    def write(self, connection, event, **values):
        values.update(event=event, connection=connection)
        self.file.write(json.dumps(values) + "\n")
        self.file.flush()


class Closed(Exception):
    pass


class Session:
    def __init__(self, scenario, sock, number, transcript):
        self.scenario = scenario
        self.sock = sock
        self.number = number
        self.transcript = transcript
        self.version = scenario["version"]
        self.features = set(scenario.get("features", []))
        self.timeout = scenario.get("timeout", 10)
        rsa = scenario.get("rsa")
        self.rsa = (int(rsa["n"], 0), int(rsa["d"], 0)) if rsa else None
        checksum = CHECKSUM in self.features
        sequence = self.version >= WORLD_NAME_VERSION
        self.incoming = Framing(self.version, checksum, sequence)
        self.outgoing = Framing(self.version, checksum, sequence)
        self.buffer = b""
        # A message read ahead by an "atLeast" step, for the step after it.
        self.pending = None
        self.first_send = True
        self.world_line_read = self.version < WORLD_NAME_VERSION

    def log(self, event, **values):
        self.transcript.write(self.number, event, **values)

    def fill(self, count):
        while len(self.buffer) < count:
            ready, _, _ = select.select([self.sock], [], [], self.timeout)
            if not ready:
                raise FrameError("no data from the client within %s seconds" % self.timeout)
            try:
                data = self.sock.recv(65536)
            except ConnectionResetError:
                data = b""
            if not data:
                raise Closed()
            self.buffer += data

    def take(self, count):
        self.fill(count)
        chunk, self.buffer = self.buffer[:count], self.buffer[count:]
        return chunk

    def read_world_line(self):
        self.world_line_read = True
        while b"\n" not in self.buffer:
            self.fill(len(self.buffer) + 1)
        line, self.buffer = self.buffer.split(b"\n", 1)
        self.log("world", name=line.decode("latin-1"))

    def read_message(self):
        if self.pending:
            message, self.pending = self.pending, None
            return message
        if not self.world_line_read:
            self.read_world_line()
        header = self.take(2)
        rest = self.take(self.incoming.frame_length(header))
        message = self.incoming.decode(rest)
        return message, header + rest

    def send(self, body):
        if self.first_send and self.version < BLOCK_FRAMING_VERSION and MESSAGE_SIZE_CHECK in self.features:
            body = struct.pack("<H", len(body)) + body
        self.first_send = False
        self.sock.sendall(self.outgoing.encode(body))

    def record(self, message, frame):
        self.log("message", hex=to_hex(message), opcode=message[0] if message else -1, frame=to_hex(frame))

    def expect_login(self, step):
        message, frame = self.read_message()
        fields = decode_login(message, self.version, self.features, self.rsa)
        self.log("login", fields=fields, frame=to_hex(frame))
        wanted = dict(step.get("login", self.scenario.get("login", {})))
        wanted.setdefault("opcode", 0x0A)
        wanted.setdefault("protocolVersion", self.scenario.get("protocolVersion", self.version))
        for name, value in wanted.items():
            if fields.get(name) != value:
                raise FrameError("login field %s is %r, expected %r" % (name, fields.get(name), value))
        if LOGIN_ENCRYPTION in self.features:
            for framing in (self.incoming, self.outgoing):
                framing.xtea = True
                framing.key = tuple(fields["key"])
        if SEQUENCED_PACKETS in self.features:
            self.incoming.sequence = self.outgoing.sequence = True

    def expect(self, step):
        wanted = parse_hex(step["expect"])
        at_least = step.get("atLeast")
        count = 0
        while True:
            message, frame = self.read_message()
            matches = message.startswith(wanted) if step.get("prefix") else message == wanted
            if at_least is not None and count >= at_least and not matches:
                self.pending = (message, frame)
                return
            self.record(message, frame)
            if not matches:
                raise FrameError("client message %s, expected %s%s" % (
                    to_hex(message), to_hex(wanted), "" if at_least is None else " (%d seen)" % count))
            count += 1
            if at_least is None:
                return

    def record_until_close(self):
        while True:
            self.record(*self.read_message())

    def close(self, reset):
        if reset:
            self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        else:
            self.sock.shutdown(socket.SHUT_WR)
        self.sock.close()
        self.log("closed", by="server", reset=reset)

    def step(self, step):
        """Runs one step; False once the connection is closed."""
        if "send" in step:
            self.send(parse_hex(step["send"]))
        elif "sendRaw" in step:
            self.sock.sendall(parse_hex(step["sendRaw"]))
        elif "pause" in step:
            time.sleep(float(step["pause"]))
        elif step.get("expect") == "login":
            self.expect_login(step)
        elif "expect" in step:
            self.expect(step)
        elif step.get("record"):
            self.record_until_close()
        elif step.get("expectClose"):
            self.record(*self.read_message())
            raise FrameError("a message where the close was expected")
        elif step.get("close") or step.get("reset"):
            self.close(bool(step.get("reset")))
            return False
        else:
            raise FrameError("unknown step %r" % step)
        return True

    def steps(self):
        per_connection = self.scenario.get("connections", [])
        if self.number <= len(per_connection):
            return per_connection[self.number - 1]
        return self.scenario.get("steps", [])

    def run(self):
        self.log("connect")
        try:
            for step in self.steps():
                try:
                    if not self.step(step):
                        break
                except Closed:
                    self.log("closed", by="client")
                    if not (step.get("record") or step.get("expectClose")):
                        raise FrameError("the client closed the connection early")
                    break
            self.log("done")
        except FrameError as error:
            self.log("error", text=str(error))
        except Exception as error:  # a fault of the scenario or of this script, in the transcript too
            self.log("error", text="%s: %s" % (type(error).__name__, error))
        self.sock.close()


def serve(scenario):
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(8)
    transcript = Transcript(scenario["transcript"])
    print("PORT", listener.getsockname()[1], flush=True)
    sys.stdout.close()
    number = 0
    while True:
        sock, _ = listener.accept()
        # A game server writes each message as it is made: held back for the client's delayed
        # acknowledgement of the one before, the next would arrive tens of milliseconds late.
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        number += 1
        Session(scenario, sock, number, transcript).run()


# --- self-test: the framing's known frames and the published XTEA vectors ---

def self_test():
    failures = []

    def check(name, got, wanted):
        if got != wanted:
            failures.append("%s: got %r, wanted %r" % (name, got, wanted))

    counting = (0x00010203, 0x04050607, 0x08090A0B, 0x0C0D0E0F)
    vectors = [
        (counting, (0x41424344, 0x45464748), (0x497DF3D0, 0x72612CB5)),
        (counting, (0x41414141, 0x41414141), (0xE78F2D13, 0x744341D8)),
        (counting, (0x5A5B6E27, 0x8948D77F), (0x41414141, 0x41414141)),
        ((0, 0, 0, 0), (0x41424344, 0x45464748), (0xA0390589, 0xF8B8EFA5)),
        ((0, 0, 0, 0), (0x41414141, 0x41414141), (0xED23375A, 0x821A8C2D)),
    ]
    for key, plain, cipher in vectors:
        block = struct.pack("<II", *plain)
        check("xtea encrypt %08X" % plain[0], xtea_encrypt(block, key), struct.pack("<II", *cipher))
        check("xtea decrypt %08X" % cipher[0], xtea_decrypt(struct.pack("<II", *cipher), key), block)

    key = (0x01234567, 0x89ABCDEF, 0xFEDCBA98, 0x76543210)

    def framing(version, checksum=False, sequence=False, xtea=False):
        f = Framing(version, checksum, sequence)
        f.xtea = xtea
        f.key = key
        return f

    # Frames typed from the layout tables: (name, framing, message, frame or None, decrypted body).
    cases = [
        ("classic plain", framing(1098), b"abc", "03 00 61 62 63", None),
        ("classic checksum", framing(1098, checksum=True), b"abc", "07 00 27 01 4D 02 61 62 63", None),
        ("classic sequence over checksum", framing(1098, True, True), b"abc", "07 00 00 00 00 00 61 62 63", None),
        ("block checksum, 7 bytes", framing(1405, checksum=True), b"1234567",
         "01 00 6D 01 9C 05 00 31 32 33 34 35 36 37", None),
        ("block checksum, 8 bytes", framing(1405, checksum=True), b"12345678",
         "02 00 AC 01 34 13 07 31 32 33 34 35 36 37 38 00 00 00 00 00 00 00", None),
        ("block sequence", framing(1405, True, True), b"1234567", "01 00 00 00 00 00 00 31 32 33 34 35 36 37", None),
        ("classic xtea, no fill", framing(1098, xtea=True), b"123456", None, "06 00 31 32 33 34 35 36"),
        ("classic xtea, seven fill bytes", framing(1098, checksum=True, xtea=True), b"1234567", None,
         "07 00 31 32 33 34 35 36 37 00 00 00 00 00 00 00"),
        ("block xtea and checksum", framing(1405, checksum=True, xtea=True), b"abc", None,
         "04 61 62 63 00 00 00 00"),
    ]
    for name, sender, message, frame, plain in cases:
        wire = sender.encode(message)
        if frame is not None:
            check(name, to_hex(wire), frame)
        else:
            field = 4 if sender.has_field() else 0
            body = wire[2 + field:]
            check(name + " plaintext", to_hex(xtea_decrypt(body, key)), plain)
            (size,) = struct.unpack_from("<H", wire)
            check(name + " size", size, len(body) // 8 if sender.block else field + len(body))
            if sender.checksum and not sender.sequence:
                check(name + " checksum", struct.unpack_from("<I", wire, 2)[0], adler(body))
        receiver = framing(sender.block and 1405 or 1098, sender.checksum, sender.sequence, sender.xtea)
        rest = wire[2:]
        check(name + " length", receiver.frame_length(wire[:2]), len(rest))
        try:
            check(name + " decoded", receiver.decode(rest), message)
        except FrameError as error:
            failures.append("%s: %s" % (name, error))

    counter = framing(1098, True, True)
    check("sequence numbers count up", [to_hex(counter.encode(b"x")) for _ in range(3)],
          ["05 00 00 00 00 00 78", "05 00 01 00 00 00 78", "05 00 02 00 00 00 78"])
    try:
        framing(1098, checksum=True).decode(parse_hex("27 01 4D 03 61 62 63"))
        failures.append("a bad checksum was accepted")
    except FrameError:
        pass

    # The login of 860 without features, in its field order, with a textbook RSA-free block.
    login = parse_hex("0A 0A 00 5C 03 00 39 30 00 00 03 00 42 6F 62 02 00 70 77") + bytes(114)
    fields = decode_login(login, 860, set(), None)
    check("login 860", (fields["account"], fields["character"], fields["password"], fields["padding"],
                        fields["blockSize"]), (12345, "Bob", "pw", 114, 128))

    for failure in failures:
        print("FAIL", failure)
    print("self-test:", "failed" if failures else "passed")
    return 1 if failures else 0


def main():
    if len(sys.argv) == 2 and sys.argv[1] == "--self-test":
        sys.exit(self_test())
    if len(sys.argv) != 2:
        sys.exit("usage: fake_game_server.py SCENARIO.json | --self-test")
    with open(sys.argv[1], encoding="utf-8") as f:
        serve(json.load(f))


if __name__ == "__main__":
    main()
