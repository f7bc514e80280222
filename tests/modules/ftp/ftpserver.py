"""pyftpdlib server on 127.0.0.1 for the FTP tests. Prints "READY <port>" once listening.

--user/--password add a user (anonymous logins are always allowed, writable, in --root).
Every PASS argument is appended to --log. "XDRP" answers 200 and drops the control connection
(a reconnect follows). "XDRN" answers 200 and then meets the next command by dropping the
connection without a reply and without carrying it out, so that the client finds a connection that
looked alive dead on its next exchange; "XDRA" answers 200 and then answers the next command
"421" (not carrying it out) and drops the connection. --throttle limits each data connection to
that many bytes a second. Files stored under the name --sink are written nowhere (uploads of any
size, no room taken).
"""
import argparse
import warnings
import logging
import os
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.filesystems import AbstractedFS
from pyftpdlib.handlers import FTPHandler, ThrottledDTPHandler, proto_cmds
from pyftpdlib.servers import FTPServer


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--user", default="")
    parser.add_argument("--password", default="")
    parser.add_argument("--log", default="")
    parser.add_argument("--throttle", type=int, default=0)
    parser.add_argument("--sink", default="")
    args = parser.parse_args()
    logging.basicConfig(level=logging.CRITICAL)
    warnings.filterwarnings("ignore", message="write permissions assigned to anonymous user")

    authorizer = DummyAuthorizer()
    if args.user:
        authorizer.add_user(args.user, args.password, args.root, perm="elradfmwMT")
    authorizer.add_anonymous(args.root, perm="elradfmwMT")

    commands = dict(proto_cmds)
    commands["XDRP"] = dict(perm=None, auth=True, arg=False, help="Syntax: XDRP (drop the connection).")
    commands["XDRN"] = dict(perm=None, auth=True, arg=False, help="Syntax: XDRN (drop at the next command).")
    commands["XDRA"] = dict(perm=None, auth=True, arg=False, help="Syntax: XDRA (421 to the next command).")

    class Handler(FTPHandler):
        proto_cmds = commands

        def ftp_PASS(self, line):
            if args.log:
                with open(args.log, "a") as out:
                    out.write("%s %s\n" % (self.username, line))
            return super().ftp_PASS(line)

        drop_next = None

        def ftp_XDRP(self, line):
            self.respond("200 Dropping.")
            self.close_when_done()

        def ftp_XDRN(self, line):
            self.drop_next = "silently"
            self.respond("200 Dropping at the next command.")

        def ftp_XDRA(self, line):
            self.drop_next = "with a reply"
            self.respond("200 Dropping after the next reply.")

        def pre_process_command(self, line, cmd, arg):
            if self.drop_next == "silently":
                self.close()
                return
            if self.drop_next == "with a reply":
                self.respond("421 Closing the control connection.")
                self.close_when_done()
                return
            return super().pre_process_command(line, cmd, arg)

    class Filesystem(AbstractedFS):
        def open(self, filename, mode):
            if args.sink and os.path.basename(filename) == args.sink and "w" in mode:
                return open(os.devnull, mode)
            return super().open(filename, mode)

    Handler.authorizer = authorizer
    Handler.abstracted_fs = Filesystem
    if args.throttle:
        class Throttled(ThrottledDTPHandler):
            read_limit = args.throttle
            write_limit = args.throttle
        Handler.dtp_handler = Throttled
    server = FTPServer(("127.0.0.1", 0), Handler)
    sys.stdout.write("READY %d\n" % server.address[1])
    sys.stdout.flush()
    try:
        server.serve_forever(handle_exit=True)
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
