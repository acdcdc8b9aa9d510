#!/usr/bin/python3
"""Parses header blocks with Python's email package and compares the decoded
values with the texts they were made from.

Input: a JSON file, a list of cases
  {"id": name, "header": base64 of the block,
   "expect": {header name: {"text": t} | {"name": n, "addr": a} | {"group": g}
                                         | {"absent": true}}}
Every case is also checked for RFC 5322 / RFC 2047 line rules. Prints one
"FAIL ..." line per problem and exits 1 when there was any.

Display names: the policy parser keeps the blank between two adjacent encoded
words of a phrase, which RFC 2047 (6.2) says to ignore; a long name folded
into several words then reads with extra blanks. When the policy reading
differs, the phrase is read again word by word with the package's encoded-word
decoder, following RFC 2047, and that must give the original text.
"""
import base64
import codecs
import json
import re
import sys
from email import message_from_bytes
from email import _encoded_words as _ew
from email.policy import compat32, default

# Sets Python has no codec for. The program writes code page 874 under the
# label x-mac-thai; ISO-2022-CN and EUC-TW are read through ICU's tables.
try:
    import icu  # python3-icu
except ImportError:  # pragma: no cover
    icu = None


def _icu_codec(name):
    def decode(data, errors="strict"):
        data = bytes(data)
        return str(icu.UnicodeString(data, name)), len(data)

    def encode(text, errors="strict"):
        raise UnicodeError("encoding not needed here")

    return codecs.CodecInfo(encode, decode, name=name)


def _search(name):
    n = name.lower().replace("-", "_")
    if n == "x_mac_thai":
        return codecs.lookup("cp874")
    if icu is not None and n in ("iso_2022_cn", "euc_tw"):
        return _icu_codec({"iso_2022_cn": "ISO-2022-CN", "euc_tw": "EUC-TW"}[n])
    return None


codecs.register(_search)


def check_lines(cid, raw, fails):
    lines = raw.split(b"\r\n")
    for i, line in enumerate(lines):
        if b"\r" in line or b"\n" in line:
            fails.append(f"{cid}: bare CR or LF in line {i}: {line!r}")
        if len(line) > 998:
            fails.append(f"{cid}: line {i} longer than 998")
        if b"=?" in line and len(line) > 76:
            fails.append(f"{cid}: line {i} with encoded words is {len(line)} long: {line!r}")
        if i > 0 and line and line[:1] not in (b" ", b"\t") and b":" not in line:
            fails.append(f"{cid}: line {i} is neither a field nor a continuation: {line!r}")
        if any(b > 127 for b in line):
            fails.append(f"{cid}: 8-bit byte in line {i}: {line!r}")


_EW = re.compile(r"=\?[^?\s]+\?[QqBb]\?[^?\s]*\?=")


def rfc2047_phrase(raw_value, end_marker):
    """The display part of a raw address header value, each encoded word
    decoded on its own by the package's decoder, blanks between two encoded
    words dropped (RFC 2047, 6.2)."""
    cut = raw_value.rfind(end_marker)
    phrase = raw_value[:cut] if cut >= 0 else raw_value
    phrase = phrase.replace("\r\n", "").strip()
    out, pos, last_was_ew = [], 0, False
    for m in _EW.finditer(phrase):
        between = phrase[pos:m.start()]
        if not (last_was_ew and between.strip() == ""):
            out.append(between)
        out.append(_ew.decode(m.group(0))[0])
        pos, last_was_ew = m.end(), True
    out.append(phrase[pos:])
    return "".join(out)


def main():
    cases = json.load(open(sys.argv[1], encoding="utf-8"))
    fails = []
    for case in cases:
        cid = case["id"]
        raw = base64.b64decode(case["header"])
        check_lines(cid, raw.rstrip(b"\r\n"), fails)
        msg = message_from_bytes(raw + b"\r\n", policy=default)
        raw_msg = message_from_bytes(raw + b"\r\n", policy=compat32)
        for name, want in case["expect"].items():
            values = msg.get_all(name) or []
            if want.get("absent"):
                if values:
                    fails.append(f"{cid}: {name} should be absent, is {values!r}")
                continue
            if len(values) != 1:
                fails.append(f"{cid}: {name} occurs {len(values)} times")
                continue
            h = values[0]
            if getattr(h, "defects", None):
                fails.append(f"{cid}: {name} defects {h.defects!r}")
            if "text" in want:
                if str(h) != want["text"]:
                    fails.append(f"{cid}: {name} is {str(h)!r}, want {want['text']!r}")
            elif "group" in want:
                groups = getattr(h, "groups", ())
                ok = len(groups) == 1 and not groups[0].addresses and (
                    groups[0].display_name == want["group"]
                    or rfc2047_phrase(raw_msg[name], ":") == want["group"])
                if not ok:
                    fails.append(f"{cid}: {name} groups {groups!r}, want {want['group']!r}")
            else:
                addrs = getattr(h, "addresses", ())
                if len(addrs) != 1:
                    fails.append(f"{cid}: {name} has {len(addrs)} addresses: {str(h)!r}")
                    continue
                a = addrs[0]
                name_ok = a.display_name == want["name"] or (
                    "=?" in raw_msg[name] and rfc2047_phrase(raw_msg[name], "<") == want["name"])
                if not name_ok or a.addr_spec != want["addr"]:
                    fails.append(f"{cid}: {name} is ({a.display_name!r}, {a.addr_spec!r}), "
                                 f"want ({want['name']!r}, {want['addr']!r})")
    for f in fails:
        print("FAIL " + f)
    print(f"checked {len(cases)} header blocks, {len(fails)} problems")
    return 1 if fails else 0


if __name__ == "__main__":
    sys.exit(main())
