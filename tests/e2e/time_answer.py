#!/usr/bin/python3
"""A Time-protocol server for the end-to-end tests, on 127.0.0.1 only.

    time_answer.py PORT answer COUNT   sends the four bytes of COUNT and closes
    time_answer.py PORT ahead SECONDS  sends the count of the true time SECONDS ahead (whole seconds, as the
                                       protocol has them), prints "sent COUNT", and closes
    time_answer.py PORT silent         accepts and never says a word
    time_answer.py PORT full [HOST]    never accepts, and fills its accept queue first, so that further connection
                                       attempts go unanswered, as behind a firewall that drops them (on HOST, a
                                       loopback address, 127.0.0.1 unless given)

It prints "listening" once it listens and "connection" for every connection it accepts, and runs until it is ended.
"""
import select
import socket
import struct
import sys
import time


def fill_and_wait(host, port):
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind((host, port))
    listener.listen(0)
    # Connections that the kernel completes but nobody accepts, until one is left unanswered: the queue is full.
    fillers = []
    while len(fillers) < 64:
        client = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        client.setblocking(False)
        client.connect_ex((host, port))
        if not select.select([], [client], [], 0.5)[1]:
            client.close()
            break
        fillers.append(client)
    print("listening", flush=True)
    while True:
        time.sleep(3600)


def main():
    port = int(sys.argv[1])
    mode = sys.argv[2]
    if mode == "full":
        fill_and_wait(sys.argv[3] if len(sys.argv) > 3 else "127.0.0.1", port)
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
        elif mode == "ahead":
            count = int(time.time()) + 2208988800 + int(sys.argv[3])
            connection.sendall(struct.pack(">I", count))
            connection.close()
            print("sent %d" % count, flush=True)
        else:
            kept.append(connection)


if __name__ == "__main__":
    main()
