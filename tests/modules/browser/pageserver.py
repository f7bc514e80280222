"""HTTP server on 127.0.0.1 for the web view tests. Prints "READY <port>" once listening.

Files come from --root. Special paths:
  /slow.html     held back for --hold seconds, then a small page
  /latin1.html   a page in ISO-8859-1, so declared in its Content-Type
Every request is appended to --log as "path<TAB>user agent".
"""
import argparse
import http.server
import sys
import time


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--hold", type=float, default=3.0)
    args = parser.parse_args()

    class Handler(http.server.SimpleHTTPRequestHandler):
        def __init__(self, *a, **kw):
            super().__init__(*a, directory=args.root, **kw)

        def log_message(self, *a):
            pass

        def page(self, body, content_type):
            self.send_response(200)
            self.send_header("Content-Type", content_type)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def do_GET(self):
            with open(args.log, "a") as out:
                out.write("%s\t%s\n" % (self.path, self.headers.get("User-Agent", "")))
            if self.path == "/slow.html":
                time.sleep(args.hold)
                self.page(b"<html><head><title>Slow</title></head><body>slow</body></html>", "text/html")
            elif self.path == "/latin1.html":
                self.page("<html><head><title>Latin</title></head><body>r\u00e9sum\u00e9</body></html>"
                          .encode("iso-8859-1"), "text/html; charset=ISO-8859-1")
            else:
                super().do_GET()

        def end_headers(self):
            self.send_header("Cache-Control", "no-store")
            super().end_headers()

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    print("READY %d" % server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
