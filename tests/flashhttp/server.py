"""Loopback HTTP and HTTPS servers for the plug-in URL request tests.

Prints "ports <http> <https>" once both listen, then serves until its standard input closes.
The HTTPS server uses a self-signed certificate made at start, which the runtime must refuse.
"""
import http.server
import os
import socketserver
import ssl
import subprocess
import sys
import tempfile
import threading
import time


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def send_body(self, body, length=True, ctype="application/octet-stream"):
        self.send_response(200)
        self.send_header("Content-Type", ctype)
        if length:
            self.send_header("Content-Length", str(len(body)))
        else:
            self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        if self.path.startswith("/data/"):
            n = int(self.path[6:])
            self.send_body(bytes(i % 251 for i in range(n)))
        elif self.path == "/nolength":
            self.close_connection = True
            self.send_body(b"abc", length=False, ctype="text/plain")
        elif self.path == "/redirect":
            self.send_response(302)
            self.send_header("Location", "/data/5")
            self.send_header("Content-Length", "0")
            self.end_headers()
        elif self.path == "/stall":
            self.send_response(200)
            self.send_header("Content-Length", "100")
            self.end_headers()
            self.wfile.flush()
            time.sleep(30)
        else:
            self.send_error(404)

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length)
        text = "one=%s;two=%s;len=%d;body=%s" % (
            self.headers.get("X-One"), self.headers.get("X-Two"), length, body.decode("latin-1"))
        self.send_body(text.encode("latin-1"), ctype="text/plain")


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


def main():
    folder = tempfile.mkdtemp()
    key, cert = os.path.join(folder, "key.pem"), os.path.join(folder, "cert.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
                    "-days", "1", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    plain = Server(("127.0.0.1", 0), Handler)
    secure = Server(("127.0.0.1", 0), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    secure.socket = context.wrap_socket(secure.socket, server_side=True)
    for server in (plain, secure):
        threading.Thread(target=server.serve_forever, daemon=True).start()
    print("ports %d %d" % (plain.server_address[1], secure.server_address[1]), flush=True)
    sys.stdin.read()  # ends when the test program goes away
    for name in (key, cert):
        os.unlink(name)
    os.rmdir(folder)


if __name__ == "__main__":
    main()
