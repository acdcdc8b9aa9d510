#!/usr/bin/python3
"""Parses messages with Python's email package and describes them as JSON.

Usage: mime_check.py [--payloads DIR] FILE...   (one message per file)

For each message: "tree" (the content types, nested as
type(child,child)), "defects" (parser complaints, any part), "parts" (the
leaves: type, charset, content id, disposition, file name, transfer
encoding, decoded text or the sha256 and size of the decoded bytes,
"filename_default", the file name as policy=default reads it, and
"filename_rfc2231", the RFC 2231 filename* parameter alone, if any),
"headers" (the top-level header names and values, decoded), "defects_default"
(what policy=default finds wrong in parts and header values), "text_default"
per text leaf (its text as policy=default's get_content() gives it), "cids" (every
cid: reference of the HTML parts) and "unmatched_cids" (references with no
part carrying that Content-ID). With --payloads, the decoded bytes of every
leaf are also written to DIR, and the leaf names its file in
"payload_file".
"""
import email
import email.header
import email.policy
import email.utils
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


def describe(path, index, payload_dir):
    raw = open(path, "rb").read()
    msg = email.message_from_bytes(raw, policy=email.policy.compat32)
    modern = email.message_from_bytes(raw, policy=email.policy.default)
    modern_leaves = [p for p in modern.walk() if not p.is_multipart()]
    out = {"tree": tree(msg), "defects": [], "parts": [], "headers": []}
    for k, v in msg.items():
        out["headers"].append([k, decoded(v)])
    content_ids = set()
    html_refs = []
    out["defects_default"] = []
    for part in modern.walk():
        out["defects_default"] += [type(d).__name__ for d in part.defects]
        for k, v in part.items():
            out["defects_default"] += ["%s: %s" % (k, type(d).__name__) for d in getattr(v, "defects", ())]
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
        extended = [v for k, v in part.get_params([], header="content-disposition")
                    if k.lower() == "filename" and isinstance(v, tuple)]
        info["filename_rfc2231"] = email.utils.collapse_rfc2231_value(extended[0]) if extended else None
        leaf = len(out["parts"])
        if leaf < len(modern_leaves):
            try:
                info["filename_default"] = modern_leaves[leaf].get_filename()
            except Exception as e:  # reported, not fatal: other checks still run
                info["filename_default"] = "error: %s" % e
            if modern_leaves[leaf].get_content_maintype() == "text":
                try:
                    info["text_default"] = modern_leaves[leaf].get_content()
                except Exception as e:
                    info["text_default"] = "error: %s" % e
        if payload_dir:
            info["payload_file"] = "%s/m%d-p%d" % (payload_dir, index, leaf)
            with open(info["payload_file"], "wb") as f:
                f.write(payload)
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
    args = sys.argv[1:]
    payloads = None
    if args[:1] == ["--payloads"]:
        payloads = args[1]
        args = args[2:]
    print(json.dumps([describe(p, i, payloads) for i, p in enumerate(args)], ensure_ascii=False))
