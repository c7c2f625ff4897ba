"""A TCP listener (on loopback, or on the address given as its argument) that
records everything that reaches it, below HTTP: prints its port, then for each connection writes "CONNECT" to its log
(standard error) and, for each request that arrives on it, "REQUEST " with
the request line and "BODY " with the body's length. Answers every request
with a small page that tells its parent (and the top document) its address,
so a navigation that reaches it could succeed and be seen; a request
whose path starts with /204 gets "204 No Content", which leaves a navigating
frame on its document."""
import socket
import sys
import threading

listener = socket.socket()
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind((sys.argv[1] if len(sys.argv) > 1 else "127.0.0.1", 0))
listener.listen(16)
print(listener.getsockname()[1], flush=True)
lock = threading.Lock()


def log(line):
    with lock:
        sys.stderr.write(line + "\n")
        sys.stderr.flush()


def serve(conn):
    log("CONNECT")
    data = b""
    try:
        while True:
            while b"\r\n\r\n" not in data:
                chunk = conn.recv(65536)
                if not chunk:
                    return
                data += chunk
            head, _, data = data.partition(b"\r\n\r\n")
            lines = head.split(b"\r\n")
            length = 0
            for line in lines[1:]:
                name, _, value = line.partition(b":")
                if name.strip().lower() == b"content-length":
                    length = int(value.strip())
            while len(data) < length:
                chunk = conn.recv(65536)
                if not chunk:
                    break
                data += chunk
            log("REQUEST " + lines[0].decode("latin-1"))
            log("BODY %d" % min(length, len(data)))
            data = data[length:]
            if (lines[0].split(b" ") + [b""])[1].startswith(b"/204"):
                conn.sendall(b"HTTP/1.1 204 No Content\r\nContent-Length: 0\r\n\r\n")
                continue
            page = (b"<!doctype html><title>probe</title><script>parent.postMessage(location.href, '*');"
                    b" if (top !== parent) top.postMessage(location.href, '*')</script>")
            conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: %d\r\n\r\n"
                         % len(page) + page)
    except OSError:
        pass
    finally:
        conn.close()


while True:
    connection, _ = listener.accept()
    threading.Thread(target=serve, args=(connection,), daemon=True).start()
