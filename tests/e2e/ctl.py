"""Sends one command to the program's test channel and prints the reply."""
import socket
import sys

sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
sock.settimeout(20)
sock.connect(sys.argv[1])
sock.sendall(sys.argv[2].encode() + b"\n")
data = b""
while not data.endswith(b"\n"):
    chunk = sock.recv(65536)
    if not chunk:
        break
    data += chunk
reply = data.decode().rstrip("\n")
print(reply)
sys.exit(1 if reply.startswith("error:") else 0)
