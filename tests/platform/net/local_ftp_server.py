#!/usr/bin/python3
"""An FTP server for the transfer tests: one user whose login folder is --root, TLS offered when a
certificate is given, an optional quota that stands for a full disk, optionally a slow line (uploads read
at no more than --read-limit bytes a second), and optionally only the commands of the original FTP
standard (an old server: no SIZE, MDTM, MLST or MLSD). Prints "PORT <n>" once it listens on 127.0.0.1."""

import argparse
import logging

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.filesystems import AbstractedFS
from pyftpdlib.handlers import DTPHandler, FTPHandler, ThrottledDTPHandler
from pyftpdlib.servers import FTPServer

parser = argparse.ArgumentParser()
parser.add_argument("--root", required=True)
parser.add_argument("--user", required=True)
parser.add_argument("--password", required=True)
parser.add_argument("--cert")
parser.add_argument("--key")
parser.add_argument("--quota", type=int, default=0)
parser.add_argument("--read-limit", type=int, default=0)
parser.add_argument("--basic-commands-only", action="store_true")
args = parser.parse_args()

written = 0  # bytes stored by all uploads, for the quota
FULL = "552 Requested file action aborted: exceeded storage allocation (disk full)."


class QuotaFile:
    """A file being stored; past the quota it swallows the rest, and the transfer ends with 552."""

    def __init__(self, f):
        self._f = f
        self.over_quota = False

    def write(self, data):
        global written
        if args.quota and written + len(data) > args.quota:
            self.over_quota = True
            written = args.quota  # the disk is full now
            return len(data)
        written += len(data)
        return self._f.write(data)

    def __getattr__(self, name):
        return getattr(self._f, name)


class QuotaFS(AbstractedFS):
    def open(self, filename, mode):
        f = super().open(filename, mode)
        return QuotaFile(f) if "w" in mode or "a" in mode else f


if args.cert:
    from pyftpdlib.handlers import TLS_DTPHandler, TLS_FTPHandler
    BaseHandler, BaseDTP = TLS_FTPHandler, TLS_DTPHandler
else:
    BaseHandler, BaseDTP = FTPHandler, ThrottledDTPHandler if args.read_limit else DTPHandler


class QuotaDTP(BaseDTP):
    def readable(self):
        # pyftpdlib closes a data connection that has something to read before the transfer command
        # (it takes that for a hang-up), but curl starts the TLS handshake on a protected data
        # connection as soon as it connects. Until the command comes, only the handshake is read.
        if args.cert and not self.receive and not self._initialized and self._ssl_requested:
            return self._ssl_accepting
        return super().readable()

    def close(self):
        f = self.file_obj
        if not self._closed and isinstance(f, QuotaFile) and f.over_quota and self._resp \
                and self._resp[0].startswith("226"):
            self._resp = (FULL, logging.warning)
        super().close()


if args.read_limit:
    if args.cert:
        parser.error("--read-limit is for plain FTP")
    QuotaDTP.read_limit = args.read_limit


class Handler(BaseHandler):
    dtp_handler = QuotaDTP
    abstracted_fs = QuotaFS

    def ftp_STOR(self, file, mode="w"):
        if args.quota and written >= args.quota:
            self.respond(FULL)
            return
        return super().ftp_STOR(file, mode)


if args.cert:
    Handler.certfile = args.cert
    Handler.keyfile = args.key
    Handler.tls_control_required = False
    Handler.tls_data_required = False

if args.basic_commands_only:
    # Commands a server does not know are answered "500 Command not understood", and FEAT leaves them out.
    Handler.proto_cmds = {name: spec for name, spec in BaseHandler.proto_cmds.items()
                          if name not in ("SIZE", "MDTM", "MLST", "MLSD")}

authorizer = DummyAuthorizer()
authorizer.add_user(args.user, args.password, args.root, perm="elradfmwMT")
Handler.authorizer = authorizer
Handler.banner = "Tavlora test server ready."
Handler.auth_failed_timeout = 0  # refused logins answer at once

server = FTPServer(("127.0.0.1", 0), Handler)
print("PORT %d" % server.socket.getsockname()[1], flush=True)
server.serve_forever()
