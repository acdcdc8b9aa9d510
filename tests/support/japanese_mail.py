#!/usr/bin/python3
"""Japanese text in messages, read back the way Japanese mail readers do.

Usage:
  japanese_mail.py chars           the test characters, as JSON {group: text}
  japanese_mail.py check MANIFEST  checks the messages a JSON manifest lists:
                                   [{"file", "subject", "to", "body", "kana",
                                     "jis_readers"}], prints the failures as JSON

Readers decode Shift_JIS with the code page 932 table, EUC-JP as code page
51932 and ISO-2022-JP as code page 50220 (Thunderbird, Outlook and Apple Mail
do the equivalent): JIS X 0208 plus the NEC row 13 and the IBM extension
rows 89 to 92. Python's own codecs (shift_jis, euc_jp, iso2022_jp) know JIS X
0208 only; where a group is plain JIS X 0208 ("jis_readers"), they must read
the same text too, and so must Python's email package with policy=default.

For the characters whose JIS and Windows code points differ, the two readers
give different code points for one code (WAVE DASH / FULLWIDTH TILDE and so
on): both stand for what was typed, so texts are compared after folding each
pair to one form. ISO-2022-JP has no halfwidth katakana: readers see them
as fullwidth kana, a voiced mark joined to its kana.
"""
import email
import email.policy
import json
import re
import sys
import unicodedata

PAIRS = {
    "\u301c": "\uff5e", "\u2212": "\uff0d", "\u2014": "\u2015", "\u2016": "\u2225",
    "\u00a2": "\uffe0", "\u00a3": "\uffe1", "\u00ac": "\uffe2", "\u00a5": "\uffe5",
    "\u203e": "\uffe3", "\u00af": "\uffe3", "\u00a6": "\uffe4",
}


def fold(text, kana):
    if kana:
        text = text.replace("\uff9e", "\u3099").replace("\uff9f", "\u309a")
        text = "".join(unicodedata.normalize("NFKC", c) if "\uff61" <= c <= "\uff9d" else c for c in text)
        text = unicodedata.normalize("NFC", text).replace("\u3099", "\u309b").replace("\u309a", "\u309c")
    return "".join(PAIRS.get(c, c) for c in text)


def jis_pair(j1, j2):
    """A JIS X 0208 code (with the NEC and IBM rows) as code page 932 reads it."""
    if not (0x21 <= j1 <= 0x7e and 0x21 <= j2 <= 0x7e):
        raise ValueError("not a JIS code: %02x %02x" % (j1, j2))
    s1 = (j1 + 1) // 2 + (0x70 if j1 <= 0x5e else 0xb0)
    s2 = j2 + (0x1f if j1 % 2 else 0x7e)
    if j1 % 2 and s2 >= 0x7f:
        s2 += 1
    return bytes([s1, s2]).decode("cp932")


def read_euc(data):
    out, i = [], 0
    while i < len(data):
        b = data[i]
        if b < 0x80:
            out.append(chr(b))
            i += 1
        elif b == 0x8e:
            out.append(bytes([data[i + 1]]).decode("cp932"))
            i += 2
        elif b == 0x8f:
            out.append(data[i:i + 3].decode("euc_jp"))
            i += 3
        else:
            out.append(jis_pair(b & 0x7f, data[i + 1] & 0x7f))
            i += 2
    return "".join(out)


def read_iso2022(data):
    out, i, mode = [], 0, "ascii"
    while i < len(data):
        if data[i] == 0x1b:
            seq = data[i:i + 3]
            mode = {b"\x1b(B": "ascii", b"\x1b(J": "roman", b"\x1b$B": "jis", b"\x1b$@": "jis"}[seq]
            i += 3
        elif data[i] >= 0x80:
            raise ValueError("8-bit byte in ISO-2022-JP")
        elif mode == "jis" and data[i] not in (0x0d, 0x0a):
            out.append(jis_pair(data[i], data[i + 1]))
            i += 2
        else:
            if data[i] in (0x0d, 0x0a) and mode == "jis":
                raise ValueError("line break in JIS X 0208 mode")
            c = chr(data[i])
            if mode == "roman":
                c = {"\\": "\u00a5", "~": "\u203e"}.get(c, c)
            out.append(c)
            i += 1
    if mode != "ascii":
        raise ValueError("does not end in ASCII")
    return "".join(out)


READERS = {
    "shift_jis": lambda b: b.decode("cp932"),
    "euc-jp": read_euc,
    "iso-2022-jp": read_iso2022,
}
PYTHON_CODECS = {"shift_jis": "shift_jis", "euc-jp": "euc_jp", "iso-2022-jp": "iso2022_jp"}

WORD = re.compile(r"=\?([^?]+)\?([BbQq])\?([^?]*)\?=")


def word_bytes(kind, payload):
    import base64
    import quopri
    if kind in "Bb":
        return base64.b64decode(payload)
    return quopri.decodestring(payload.replace("_", " ").encode("ascii"), header=True)


def header_text(raw_value, reader):
    """Every encoded word of a header value, each read on its own."""
    text = []
    for charset, kind, payload in WORD.findall(raw_value):
        text.append(reader(charset.lower(), word_bytes(kind, payload)))
    return "".join(text)


def chars():
    groups = {}
    jis = []
    for row in range(1, 95):
        for cell in range(1, 95):
            try:
                jis.append(bytes([0x1b, 0x24, 0x42, 0x20 + row, 0x20 + cell, 0x1b, 0x28, 0x42]).decode("iso2022_jp"))
            except UnicodeDecodeError:
                pass
    groups["jis0208"] = "".join(jis)

    def cp932_range(first, last):
        out = []
        for code in range(first, last + 1):
            try:
                out.append(bytes([code >> 8, code & 0xff]).decode("cp932"))
            except UnicodeDecodeError:
                pass
        return "".join(out)
    groups["nec13"] = cp932_range(0x8740, 0x879c)
    groups["ibm"] = cp932_range(0xfa40, 0xfc4b) + "\u00a6"
    groups["divergent"] = "".join(k + v for k, v in PAIRS.items() if k != "\u00a6")
    groups["halfwidth"] = "".join(chr(c) for c in range(0xff61, 0xffa0)) + "ｶﾞｷﾞﾊﾟﾎﾟｳﾞﾀﾞﾄﾞ"
    return groups


def first_difference(expected, got):
    for i, (a, b) in enumerate(zip(expected, got)):
        if a != b:
            return "at %d: expected U+%04X, got U+%04X" % (i, ord(a), ord(b))
    return "lengths %d and %d" % (len(expected), len(got))


def check(manifest):
    failures = []
    for case in manifest:
        raw = open(case["file"], "rb").read()
        name = case["file"]
        kana = case["kana"]

        def fail(field, expected, got):
            if fold(expected, kana) != fold(got, kana):
                failures.append({"file": name, "field": field, "why": first_difference(fold(expected, kana), fold(got, kana))})

        modern = email.message_from_bytes(raw, policy=email.policy.default)
        defects = [type(d).__name__ for p in modern.walk() for d in p.defects]
        if defects:
            failures.append({"file": name, "field": "defects", "why": " ".join(defects)})
        old = email.message_from_bytes(raw, policy=email.policy.compat32)
        charset = old.get_content_charset()
        reader = READERS[charset]
        try:
            subject = header_text(old["Subject"], lambda cs, b: READERS[cs](b))
            to = header_text(old["To"].split("<")[0], lambda cs, b: READERS[cs](b))
            body = reader(old.get_payload(decode=True)).rstrip("\r\n")
        except (ValueError, UnicodeDecodeError, KeyError) as e:
            failures.append({"file": name, "field": "read", "why": str(e)})
            continue
        fail("Subject", case["subject"], subject)
        fail("To", case["to"], to)
        fail("body", case["body"], body)
        if case["jis_readers"]:
            codec = PYTHON_CODECS[charset]
            try:
                fail("body (%s)" % codec, case["body"], old.get_payload(decode=True).decode(codec).rstrip("\r\n"))
                fail("Subject (policy=default)", case["subject"], str(modern["Subject"]))
                # The address parser keeps the folding blank between two
                # encoded words of a display name (RFC 2047 drops it): the
                # names are compared without their blanks.
                fail("To (policy=default)", case["to"].replace(" ", ""),
                     modern["To"].addresses[0].display_name.replace(" ", ""))
            except (ValueError, UnicodeDecodeError) as e:
                failures.append({"file": name, "field": codec, "why": str(e)})
    return failures


if __name__ == "__main__":
    if sys.argv[1] == "chars":
        print(json.dumps(chars(), ensure_ascii=False))
    else:
        print(json.dumps(check(json.load(open(sys.argv[2], encoding="utf-8"))), ensure_ascii=False))
