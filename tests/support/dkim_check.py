#!/usr/bin/python3
"""Verifies the DKIM signature of messages offline with python3-dkim, the
public key coming from a TXT record text instead of DNS, and reads their
list headers with Python's email package (policy=default).

Usage: dkim_check.py RECORD_FILE MESSAGE.eml ...
Prints one JSON object per message, as a JSON array."""
import email
import email.policy
import json
import re
import sys

import dkim
from dkim.util import parse_tag_value


def main():
    record = open(sys.argv[1], 'rb').read().strip()
    out = []
    for path in sys.argv[2:]:
        raw = open(path, 'rb').read()
        asked = []

        def dnsfunc(name, timeout=5):
            asked.append(name.decode() if isinstance(name, bytes) else name)
            return record

        verified = bool(dkim.verify(raw, dnsfunc=dnsfunc))
        msg = email.message_from_bytes(raw, policy=email.policy.default)
        sig = msg.get('DKIM-Signature')
        tags = {}
        if sig is not None:
            unfolded = re.sub(rb'\r?\n[ \t]', b' ', str(sig).encode())
            tags = {k.decode(): v.decode() for k, v in parse_tag_value(unfolded).items()}
        defects = sum(len(p.defects) for p in msg.walk()) + len(msg.defects)
        out.append({
            'verified': verified,
            'queried': asked,
            'a': tags.get('a', ''),
            'c': tags.get('c', ''),
            'd': tags.get('d', ''),
            's': tags.get('s', ''),
            'h': [h.strip() for h in re.split(r'\s*:\s*', tags.get('h', '')) if h.strip()],
            'to': str(msg.get('To', '')),
            'list_unsubscribe': msg.get('List-Unsubscribe'),
            'list_unsubscribe_post': msg.get('List-Unsubscribe-Post'),
            'list_id': msg.get('List-Id'),
            'defects': defects,
        })
    json.dump(out, sys.stdout, ensure_ascii=False)


if __name__ == '__main__':
    main()
