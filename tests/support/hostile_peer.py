#!/usr/bin/python3
"""A small SMTP server that misbehaves on purpose, for the tests.

Runs on 127.0.0.1 until terminated and prints "READY <port>" once it listens.
Every line a client sends is appended to --transcript as "<connection> <line>",
so a test can tell what reached the wire. Without fault options it is a plain,
well-behaved server that accepts every message.
"""
import argparse
import os
import socket
import socketserver
import sys
import threading
import time


def parse_args():
    p = argparse.ArgumentParser()
    p.add_argument("--port", type=int, required=True)
    p.add_argument("--transcript", required=True)
    p.add_argument("--ehlo", action="append", default=[],
                   help="an extension line of the EHLO reply, e.g. STARTTLS or 'AUTH PLAIN LOGIN'")
    p.add_argument("--starttls-reply", default="454 4.7.0 TLS not available",
                   help="the reply to STARTTLS")
    p.add_argument("--endless-line", choices=["greeting", "ehlo"],
                   help="instead of that reply, send one line that never ends")
    p.add_argument("--long-reply", type=int, default=0,
                   help="answer EHLO with this many continuation lines before the final one")
    p.add_argument("--byte-by-byte", action="store_true",
                   help="write every reply one byte per segment")
    p.add_argument("--after-dot", default="250 2.0.0 queued",
                   help="the reply to the end of a message; '\\n' separates lines sent in one write")
    p.add_argument("--close-after-rcpt", type=int, default=0,
                   help="close the first N connections right after their first RCPT")
    p.add_argument("--close-mid-data", type=int, default=0,
                   help="close the first N connections in the middle of their first message")
    p.add_argument("--silent", action="store_true", help="accept connections and say nothing")
    return p.parse_args()


ARGS = parse_args()
LOCK = threading.Lock()
COUNT = [0]


def record(conn, text):
    with LOCK:
        with open(ARGS.transcript, "ab") as f:
            f.write(b"%d " % conn + text + b"\n")


class Handler(socketserver.BaseRequestHandler):
    def send(self, text):
        data = text.encode() + b"\r\n"
        if ARGS.byte_by_byte:
            for i in range(len(data)):
                self.request.sendall(data[i:i + 1])
                time.sleep(0.002)
        else:
            self.request.sendall(data)

    def endless(self):
        chunk = b"x" * 65536
        try:
            for _ in range(2000):  # at most 128 MiB, far beyond any limit
                self.request.sendall(chunk)
        except OSError:
            pass

    def readline(self):
        while b"\r\n" not in self.buffer:
            data = self.request.recv(65536)
            if not data:
                return None
            self.buffer += data
        line, _, self.buffer = self.buffer.partition(b"\r\n")
        record(self.number, line)
        return line

    def handle(self):
        self.request.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        with LOCK:
            COUNT[0] += 1
            self.number = COUNT[0]
        self.buffer = b""
        if ARGS.silent:
            while self.request.recv(65536):
                pass
            return
        if ARGS.endless_line == "greeting":
            self.endless()
            return
        self.send("220 hostile.test ESMTP")
        rcpts = 0
        while True:
            line = self.readline()
            if line is None:
                return
            verb = line.split(b" ", 1)[0].split(b":", 1)[0].upper()
            if verb == b"EHLO":
                if ARGS.endless_line == "ehlo":
                    self.endless()
                    return
                lines = ["hostile.test"] + ["x%d" % i for i in range(ARGS.long_reply)] + ARGS.ehlo
                text = "\r\n".join("250-" + l for l in lines[:-1]) + ("\r\n" if len(lines) > 1 else "")
                self.send(text + "250 " + lines[-1])
            elif verb == b"HELO":
                self.send("250 hostile.test")
            elif verb == b"STARTTLS":
                self.send(ARGS.starttls_reply)
            elif verb == b"AUTH":
                self.send("235 2.7.0 ok")
            elif verb == b"MAIL":
                self.send("250 2.1.0 ok")
            elif verb == b"RCPT":
                rcpts += 1
                if rcpts == 1 and self.number <= ARGS.close_after_rcpt:
                    return
                self.send("250 2.1.5 ok")
            elif verb == b"DATA":
                self.send("354 go ahead")
                if self.number <= ARGS.close_mid_data:
                    self.readline()
                    return
                while True:
                    body = self.readline()
                    if body is None:
                        return
                    if body == b".":
                        break
                replies = ARGS.after_dot.split("\\n")
                self.send("\r\n".join(replies))
                if any(r.startswith("421") for r in replies):
                    return
            elif verb == b"RSET":
                self.send("250 ok")
            elif verb == b"QUIT":
                self.send("221 bye")
                return
            else:
                self.send("500 what")


class Server(socketserver.ThreadingMixIn, socketserver.TCPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    open(ARGS.transcript, "wb").close()
    server = Server(("127.0.0.1", ARGS.port), Handler)
    print("READY %d" % ARGS.port, flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
