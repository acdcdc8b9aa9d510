#!/usr/bin/python3
"""Reads the HTML part of a message back with Python's own parsers.

Usage: html_check.py FILE   (one message)

Prints JSON: "defects" (complaints of the email parser with policy=default,
any part), "html_parts" (how many text/html leaves there are), and for the
first of them: "bgcolor" (the BGCOLOR of the BODY element, or null),
"lines" (the text of the body split at its BR elements, blanks collapsed,
empty lines at the end dropped), "bold" and "centred" (the text inside B
and inside CENTER elements, one entry per element, blanks collapsed).
Elements are counted as written, so text inside a CENTER that a FONT end
tag crosses still counts as centred.
"""
import email
import email.policy
import json
import re
import sys
from html.parser import HTMLParser


def collapse(text):
    return re.sub(r"\s+", " ", text).strip()


class Reader(HTMLParser):
    WATCHED = ("b", "center")

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.bgcolor = None
        self.in_body = False
        self.lines = [""]
        self.depth = {t: 0 for t in self.WATCHED}
        self.open = {t: "" for t in self.WATCHED}
        self.found = {t: [] for t in self.WATCHED}

    def handle_starttag(self, tag, attrs):
        if tag == "body":
            self.in_body = True
            self.bgcolor = dict(attrs).get("bgcolor")
        elif tag == "br":
            self.lines.append("")
        elif tag in self.depth:
            self.depth[tag] += 1

    def handle_endtag(self, tag):
        if tag == "body":
            self.in_body = False
        elif tag in self.depth and self.depth[tag] > 0:
            self.depth[tag] -= 1
            if self.depth[tag] == 0:
                if collapse(self.open[tag]):
                    self.found[tag].append(collapse(self.open[tag]))
                self.open[tag] = ""

    def handle_data(self, data):
        if not self.in_body:
            return
        self.lines[-1] += data
        for tag, depth in self.depth.items():
            if depth > 0:
                self.open[tag] += data


def main():
    raw = open(sys.argv[1], "rb").read()
    msg = email.message_from_bytes(raw, policy=email.policy.default)
    out = {"defects": [], "html_parts": 0}
    html = None
    for part in msg.walk():
        out["defects"] += [type(d).__name__ for d in part.defects]
        if not part.is_multipart() and part.get_content_type() == "text/html":
            out["html_parts"] += 1
            if html is None:
                html = part.get_content()
    if html is not None:
        reader = Reader()
        reader.feed(html)
        reader.close()
        lines = [collapse(l) for l in reader.lines]
        while lines and not lines[-1]:
            lines.pop()
        out["bgcolor"] = reader.bgcolor
        out["lines"] = lines
        out["bold"] = reader.found["b"]
        out["centred"] = reader.found["center"]
    json.dump(out, sys.stdout, ensure_ascii=False)


if __name__ == "__main__":
    main()
