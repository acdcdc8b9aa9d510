#!/usr/bin/python3
"""A scriptable SMTP server for the tests, built on aiosmtpd.

Runs on 127.0.0.1 until it is terminated. Prints "READY <port>" once it
listens. Every accepted message is saved in --spool as NNNN.eml (the bytes
received, un-stuffed) with NNNN.json (envelope, TLS state, login), and
events.log records AUTH and MAIL commands with the TLS state at that moment.
"""
import argparse
import asyncio
import hmac
import json
import os
import secrets
import signal
import ssl
import sys
import threading

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword


def parse_args():
    p = argparse.ArgumentParser()
    p.add_argument("--port", type=int, required=True)
    p.add_argument("--spool", required=True)
    p.add_argument("--tls", choices=["none", "starttls", "implicit"], default="none")
    p.add_argument("--cert")
    p.add_argument("--key")
    p.add_argument("--require-starttls", action="store_true")
    p.add_argument("--user", default="")
    p.add_argument("--password", default="")
    p.add_argument("--auth-required", action="store_true")
    p.add_argument("--auth-over-plain", action="store_true",
                   help="offer AUTH on connections without TLS")
    p.add_argument("--exclude-mech", action="append", default=[])
    p.add_argument("--no-pipelining", action="store_true",
                   help="leave PIPELINING out of the EHLO reply")
    p.add_argument("--refuse", action="append", default=[],
                   help="ADDR=CODE or ADDR=CODE:once, refuse RCPT TO:<ADDR>")
    p.add_argument("--drop-data", action="append", default=[],
                   help="ADDR or ADDR:once, close the connection in the middle of "
                        "the DATA of a message for ADDR")
    p.add_argument("--delay-data", action="append", default=[],
                   help="ADDR=SECONDS or ADDR=SECONDS:once, wait that long before "
                        "answering the end of a message for ADDR (the message is stored "
                        "when the answer goes)")
    return p.parse_args()


ARGS = parse_args()
LOCK = threading.Lock()
COUNTER = [0]


def event(text):
    with LOCK:
        with open(os.path.join(ARGS.spool, "events.log"), "a") as f:
            f.write(text + "\n")


def is_tls(server):
    return server._tls_protocol is not None or ARGS.tls == "implicit"


def parse_rules(items):
    rules = {}
    for item in items:
        once = item.endswith(":once")
        if once:
            item = item[:-len(":once")]
        addr, _, code = item.partition("=")
        rules[addr.lower()] = {"code": code, "once": once, "used": False}
    return rules


REFUSE = parse_rules(ARGS.refuse)
DROP = parse_rules(ARGS.drop_data)
DELAY = {}
for _item in ARGS.delay_data:
    _addr, _, _rest = _item.partition("=")
    _secs, _, _once = _rest.partition(":")
    DELAY[_addr.lower()] = {"seconds": float(_secs), "once": _once == "once", "used": False}


def delay_for(rcpt_tos):
    longest = 0.0
    for r in rcpt_tos:
        rule = DELAY.get(r.lower())
        if rule and not (rule["once"] and rule["used"]):
            rule["used"] = True
            longest = max(longest, rule["seconds"])
    return longest

TEXTS = {"550": "550 5.1.1 Mailbox unavailable",
         "451": "451 4.3.0 Error in processing",
         "452": "452 4.3.1 Insufficient system storage",
         "553": "553 5.1.3 Bad address",
         "554": "554 5.7.1 Transaction failed"}


class Handler:
    async def handle_EHLO(self, server, session, envelope, hostname, responses):
        # aiosmtpd reads commands in order from its stream, so it can offer
        # PIPELINING (RFC 2920); it just does not say so by itself.
        session.host_name = hostname
        if not ARGS.no_pipelining:
            responses.insert(len(responses) - 1, "250-PIPELINING")
        return responses

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        rule = REFUSE.get(address.lower())
        if rule and not (rule["once"] and rule["used"]):
            rule["used"] = True
            return TEXTS.get(rule["code"], rule["code"] + " refused")
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_MAIL(self, server, session, envelope, address, mail_options):
        event("MAIL tls=%d" % is_tls(server))
        envelope.mail_from = address
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        delay = delay_for(envelope.rcpt_tos)
        if delay > 0:
            event("HOLD " + " ".join(envelope.rcpt_tos))
            await asyncio.sleep(delay)
        with LOCK:
            COUNTER[0] += 1
            n = COUNTER[0]
        base = os.path.join(ARGS.spool, "%04d" % n)
        with open(base + ".eml.part", "wb") as f:
            f.write(envelope.original_content)
        os.rename(base + ".eml.part", base + ".eml")
        with open(base + ".json", "w") as f:
            json.dump({"mail_from": envelope.mail_from, "rcpt_tos": envelope.rcpt_tos,
                       "tls": is_tls(server),
                       "login": session.auth_data.decode("utf-8", "replace")
                       if isinstance(session.auth_data, bytes) else ""},
                      f)
        return "250 2.0.0 Message accepted"

    async def auth_CRAM__MD5(self, server, args):
        challenge = "<%s@127.0.0.1>" % secrets.token_hex(8)
        answer = await server.challenge_auth(challenge)
        if not isinstance(answer, bytes):
            return AuthResult(success=False, handled=False)
        user, _, digest = answer.partition(b" ")
        want = hmac.new(ARGS.password.encode(), challenge.encode(), "md5").hexdigest().encode()
        ok = user.decode() == ARGS.user and hmac.compare_digest(digest, want)
        event("AUTH CRAM-MD5 %s ok=%d tls=%d" % (user.decode(), ok, is_tls(server)))
        return AuthResult(success=ok, handled=False, auth_data=user if ok else None)


def authenticator(server, session, envelope, mechanism, auth_data):
    if not isinstance(auth_data, LoginPassword):
        return AuthResult(success=False, handled=False)
    login = auth_data.login.decode("utf-8", "replace")
    ok = login == ARGS.user and auth_data.password.decode("utf-8", "replace") == ARGS.password
    event("AUTH %s %s ok=%d tls=%d" % (mechanism, login, ok, is_tls(server)))
    # handled=False makes aiosmtpd answer 535 on failure.
    return AuthResult(success=ok, handled=False, auth_data=auth_data.login if ok else None)


class PeerSMTP(SMTP):
    async def smtp_DATA(self, arg):
        envelope = self.envelope
        rule = None
        if envelope is not None:
            for rcpt in envelope.rcpt_tos:
                r = DROP.get(rcpt.lower())
                if r and not (r["once"] and r["used"]):
                    rule = r
        if rule is None or not self.session.host_name or not envelope.rcpt_tos:
            return await super().smtp_DATA(arg)
        rule["used"] = True
        event("DROP mid-DATA")
        await self.push("354 End data with <CR><LF>.<CR><LF>")
        await self._reader.readline()
        self.transport.close()


class PeerController(Controller):
    def factory(self):
        return PeerSMTP(self.handler, **self.SMTP_kwargs)


def main():
    os.makedirs(ARGS.spool, exist_ok=True)
    ctx = None
    if ARGS.tls != "none":
        ctx = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        ctx.load_cert_chain(ARGS.cert, ARGS.key)
    kwargs = dict(authenticator=authenticator,
                  auth_required=ARGS.auth_required,
                  # Implicit TLS is secure from the start, but aiosmtpd only
                  # knows about STARTTLS when it decides to offer AUTH.
                  auth_require_tls=not (ARGS.auth_over_plain or ARGS.tls == "implicit"),
                  auth_exclude_mechanism=ARGS.exclude_mech)
    if ARGS.tls == "starttls":
        kwargs["tls_context"] = ctx
        kwargs["require_starttls"] = ARGS.require_starttls
    controller = PeerController(Handler(), hostname="127.0.0.1", port=ARGS.port,
                                ssl_context=ctx if ARGS.tls == "implicit" else None,
                                server_hostname="peer.test", ready_timeout=10,
                                server_kwargs=kwargs)
    controller.start()
    print("READY %d" % ARGS.port, flush=True)
    done = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: done.set())
    signal.signal(signal.SIGINT, lambda *_: done.set())
    done.wait()
    controller.stop()


if __name__ == "__main__":
    main()
