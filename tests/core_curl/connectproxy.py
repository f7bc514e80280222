"""An HTTP CONNECT proxy on 127.0.0.1 for the transfer tests. Prints "READY <port>".

It tunnels to 127.0.0.1 only and appends "CONNECT target auth" for every tunnel to --log.
"""
import argparse
import select
import socket
import socketserver
import sys


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--log", default="")
    args = parser.parse_args()

    class Handler(socketserver.BaseRequestHandler):
        def handle(self):
            data = b""
            while b"\r\n\r\n" not in data:
                chunk = self.request.recv(4096)
                if not chunk:
                    return
                data += chunk
            head = data.split(b"\r\n\r\n", 1)[0].decode("latin-1").split("\r\n")
            method, target = head[0].split(" ")[:2]
            auth = "-"
            for line in head[1:]:
                if line.lower().startswith("proxy-authorization:"):
                    auth = line.split(":", 1)[1].strip()
            if args.log:
                with open(args.log, "a") as out:
                    out.write("%s %s %s\n" % (method, target, auth))
            host, port = target.rsplit(":", 1)
            if method != "CONNECT" or host != "127.0.0.1":
                self.request.sendall(b"HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n")
                return
            upstream = socket.create_connection((host, int(port)), timeout=10)
            self.request.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
            sockets = [self.request, upstream]
            try:
                while True:
                    readable, _, _ = select.select(sockets, [], [], 30)
                    if not readable:
                        return
                    for s in readable:
                        chunk = s.recv(65536)
                        if not chunk:
                            return
                        (upstream if s is self.request else self.request).sendall(chunk)
            finally:
                upstream.close()

    class Server(socketserver.ThreadingTCPServer):
        daemon_threads = True
        allow_reuse_address = True

    server = Server(("127.0.0.1", 0), Handler)
    sys.stdout.write("READY %d\n" % server.server_address[1])
    sys.stdout.flush()
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
