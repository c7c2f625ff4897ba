#!/usr/bin/python3
"""A raw peer of the single-instance socket, for the process tests.

usage: instance_peer.py SOCKET frame ID TEXT   send one frame, print the answer
       instance_peer.py SOCKET raw HEX          send raw bytes, print the answer
       instance_peer.py SOCKET stall SECONDS    send half a header, then hold
       instance_peer.py SOCKET hangup           connect and close at once
       instance_peer.py SOCKET listen LOCK OUT  act as a first instance that
           accepts anyone and answers nothing; appends the byte count each
           connection sent to OUT
The answer is printed as "reply N", "closed" or "timeout".
"""
import socket
import struct
import sys
import time


def answer(sock):
    sock.settimeout(5)
    data = b""
    try:
        while len(data) < 4:
            chunk = sock.recv(4 - len(data))
            if not chunk:
                return "closed"
            data += chunk
    except socket.timeout:
        return "timeout"
    except ConnectionResetError:
        return "closed"
    return "reply %d" % struct.unpack("<I", data)[0]


def send(sock, data):
    # A peer that is refused may be closed before it finishes writing.
    try:
        sock.sendall(data)
    except (BrokenPipeError, ConnectionResetError):
        pass


def listen(path, lock, out):
    import fcntl
    import os
    held = open(lock, "a")
    fcntl.flock(held, fcntl.LOCK_EX)
    server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    if os.path.exists(path):
        os.unlink(path)
    server.bind(path)
    os.chmod(path, 0o777)
    server.listen(8)
    print("listening", flush=True)
    while True:
        conn, _ = server.accept()
        conn.settimeout(2)
        total = 0
        try:
            while True:
                chunk = conn.recv(4096)
                if not chunk:
                    break
                total += len(chunk)
        except socket.timeout:
            pass
        conn.close()
        with open(out, "a") as f:
            f.write("%d\n" % total)


def main():
    path, mode = sys.argv[1], sys.argv[2]
    if mode == "listen":
        listen(path, sys.argv[3], sys.argv[4])
        return
    sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    sock.connect(path)
    if mode == "frame":
        data = sys.argv[4].encode("utf-8", "surrogateescape").decode("unicode_escape").encode("latin-1")
        send(sock, struct.pack("<II", int(sys.argv[3]), len(data)) + data)
        print(answer(sock))
    elif mode == "raw":
        send(sock, bytes.fromhex(sys.argv[3]))
        print(answer(sock))
    elif mode == "stall":
        sock.sendall(b"\x07\x06\x00")
        time.sleep(float(sys.argv[3]))
    elif mode == "hangup":
        pass
    sock.close()


main()
