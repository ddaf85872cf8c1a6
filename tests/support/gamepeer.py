#!/usr/bin/env python3
"""A game world's listening socket on 127.0.0.1 for the game-session tests.

Prints "PORT <n>" once it listens. Every connection is accepted and held open;
whatever a client writes comes straight back to it, so a test decides when the
client next reads something.
"""
import socket
import sys
import threading


def serve(connection):
    with connection:
        while True:
            data = connection.recv(4096)
            if not data:
                return
            connection.sendall(data)


def main():
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(8)
    print("PORT", listener.getsockname()[1], flush=True)
    sys.stdout.close()
    while True:
        connection, _ = listener.accept()
        threading.Thread(target=serve, args=(connection,), daemon=True).start()


if __name__ == "__main__":
    main()
