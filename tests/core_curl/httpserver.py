"""HTTP(S) server on 127.0.0.1 for the transfer tests. Prints "READY <port>" once listening.

Files come from --root. Special paths:
  /nolength/N      N bytes with no Content-Length (the connection end closes the body)
  /slow/N          announces N bytes and sends 1000 bytes every 50 ms
  /latin1          a body that is not valid UTF-8
  /redirect        a 302 to /index.txt
Every request line and Authorization header is appended to --log ("METHOD path auth").
"""
import argparse
import http.server
import ssl
import sys
import time


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--log", default="")
    parser.add_argument("--cert", default="")
    parser.add_argument("--key", default="")
    args = parser.parse_args()

    def log(handler):
        if args.log:
            with open(args.log, "a") as out:
                out.write("%s %s %s\n" % (handler.command, handler.path, handler.headers.get("Authorization", "-")))

    class Handler(http.server.SimpleHTTPRequestHandler):
        def __init__(self, *a, **kw):
            super().__init__(*a, directory=args.root, **kw)

        def log_message(self, *a):
            pass

        def body(self, data, length=True):
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            if length:
                self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            if self.command != "HEAD":
                self.wfile.write(data)

        def special(self):
            log(self)
            if self.path.startswith("/nolength/"):
                self.close_connection = True
                self.body(b"n" * int(self.path.split("/")[2]), length=False)
            elif self.path.startswith("/slow/"):
                total = int(self.path.split("/")[2])
                self.send_response(200)
                self.send_header("Content-Length", str(total))
                self.end_headers()
                if self.command == "HEAD":
                    return True
                sent = 0
                try:
                    while sent < total:
                        chunk = min(1000, total - sent)
                        self.wfile.write(b"s" * chunk)
                        self.wfile.flush()
                        sent += chunk
                        time.sleep(0.05)
                except (BrokenPipeError, ConnectionResetError):
                    pass
            elif self.path == "/latin1":
                self.body(b"caf\xe9")
            elif self.path == "/redirect":
                self.send_response(302)
                self.send_header("Location", "/index.txt")
                self.send_header("Content-Length", "0")
                self.end_headers()
            elif self.path.startswith("http://") and self.path.endswith("/redirect"):
                self.send_response(302)
                self.send_header("Location", self.path[: -len("redirect")] + "after")
                self.send_header("Content-Length", "0")
                self.end_headers()
            elif self.path.startswith("http://"):
                # Spoken to as a proxy: answer for any host.
                self.body(b"via proxy")
            else:
                return False
            return True

        def do_GET(self):
            if not self.special():
                super().do_GET()

        def do_HEAD(self):
            if not self.special():
                super().do_HEAD()

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    if args.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert, args.key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    sys.stdout.write("READY %d\n" % server.server_address[1])
    sys.stdout.flush()
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
