#!/usr/bin/python3
"""A Time-protocol server for the end-to-end tests, on 127.0.0.1 only.

    time_answer.py PORT answer COUNT   sends the four bytes of COUNT and closes
    time_answer.py PORT silent         accepts and never says a word

It prints "listening" once it listens and "connection" for every connection it accepts, and runs until it is ended.
"""
import socket
import struct
import sys


def main():
    port = int(sys.argv[1])
    mode = sys.argv[2]
    payload = struct.pack(">I", int(sys.argv[3])) if mode == "answer" else b""
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", port))
    listener.listen(16)
    print("listening", flush=True)
    kept = []
    while True:
        connection, _ = listener.accept()
        print("connection", flush=True)
        if mode == "answer":
            connection.sendall(payload)
            connection.close()
        else:
            kept.append(connection)


if __name__ == "__main__":
    main()
