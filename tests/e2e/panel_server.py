"""A loopback HTTP server standing in for the panel: every path answers with
the given status and a small page. Prints its port, then serves."""
import http.server
import sys

STATUS = int(sys.argv[1]) if len(sys.argv) > 1 else 200


class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        body = b"<!doctype html><title>panel</title><p>panel " + self.path.encode() + b"</p>"
        if self.path.startswith("/frame"):
            # Answers its parent with the globals this frame sees.
            body += (b"<script>onmessage = e => parent.postMessage(JSON.stringify("
                     b"[window.__TOLVANE_PANEL_URL__, window.__TOLVANE_DESKTOP__]), '*')</script>")
        self.send_response(STATUS)
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, fmt, *args):
        sys.stderr.write((fmt % args) + "\n")


server = http.server.ThreadingHTTPServer(("127.0.0.1", int(sys.argv[2]) if len(sys.argv) > 2 else 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
