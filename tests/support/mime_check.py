#!/usr/bin/python3
"""Parses messages with Python's email package and describes them as JSON.

Usage: mime_check.py FILE...   (one message per file)

For each message: "tree" (the content types, nested as
type(child,child)), "defects" (parser complaints, any part), "parts" (the
leaves: type, charset, content id, disposition, file name, transfer
encoding, decoded text or the sha256 and size of the decoded bytes),
"headers" (the top-level header names and values, decoded), "cids" (every
cid: reference of the HTML parts) and "unmatched_cids" (references with no
part carrying that Content-ID).
"""
import email
import email.header
import email.policy
import hashlib
import json
import re
import sys


def decoded(value):
    if value is None:
        return None
    return str(email.header.make_header(email.header.decode_header(value)))


def tree(part):
    t = part.get_content_type()
    if part.is_multipart():
        return t + "(" + ",".join(tree(p) for p in part.get_payload()) + ")"
    return t


def describe(path):
    raw = open(path, "rb").read()
    msg = email.message_from_bytes(raw, policy=email.policy.compat32)
    out = {"tree": tree(msg), "defects": [], "parts": [], "headers": []}
    for k, v in msg.items():
        out["headers"].append([k, decoded(v)])
    content_ids = set()
    html_refs = []
    for part in msg.walk():
        out["defects"] += [type(d).__name__ for d in part.defects]
        if part.is_multipart():
            continue
        payload = part.get_payload(decode=True) or b""
        info = {
            "type": part.get_content_type(),
            "charset": part.get_content_charset(),
            "cte": (part.get("Content-Transfer-Encoding") or "").lower(),
            "cid": (part.get("Content-ID") or "").strip("<>") or None,
            "disposition": part.get_content_disposition(),
            "filename": decoded(part.get_filename()),
            "name": decoded(part.get_param("name")),
            "x_mac_type": part.get_param("x-mac-type"),
            "size": len(payload),
            "sha256": hashlib.sha256(payload).hexdigest(),
        }
        if info["cid"]:
            content_ids.add(info["cid"])
        if part.get_content_maintype() == "text":
            cs = part.get_content_charset() or "us-ascii"
            try:
                text = payload.decode(cs)
            except LookupError:
                text = payload.decode("latin-1")
            info["text"] = text
            if part.get_content_subtype() == "html":
                html_refs += re.findall(r'"cid:([^"]+)"', text)
        out["parts"].append(info)
    out["cids"] = html_refs
    out["unmatched_cids"] = [c for c in html_refs if c not in content_ids]
    return out


if __name__ == "__main__":
    print(json.dumps([describe(p) for p in sys.argv[1:]], ensure_ascii=False))
