#!/usr/bin/python3
"""Independent reader of AppleSingle / AppleDouble (version 2) files.

Prints one JSON object: kind ("single" or "double"), entries (id, offset,
length), the real name, type and creator from the Finder info, and the
data fork as hex when present. Exits 1 on a malformed file.
"""
import json
import struct
import sys


def main(path):
    data = open(path, "rb").read()
    if len(data) < 26:
        print("short file", file=sys.stderr)
        return 1
    magic, version = struct.unpack(">II", data[:8])
    kinds = {0x00051600: "single", 0x00051607: "double"}
    if magic not in kinds or version != 0x00020000:
        print("bad magic or version", file=sys.stderr)
        return 1
    if data[8:24] != b"\0" * 16:
        print("filler not zero", file=sys.stderr)
        return 1
    (count,) = struct.unpack(">H", data[24:26])
    entries = []
    out = {"kind": kinds[magic], "entries": entries}
    for i in range(count):
        eid, off, length = struct.unpack(">III", data[26 + 12 * i: 38 + 12 * i])
        if off + length > len(data):
            print("entry %d runs past the end" % eid, file=sys.stderr)
            return 1
        entries.append({"id": eid, "offset": off, "length": length})
        body = data[off: off + length]
        if eid == 1:
            out["data"] = body.hex()
        elif eid == 3:
            out["name"] = body.decode("mac_roman")
        elif eid == 9:
            out["type"] = body[0:4].decode("latin-1")
            out["creator"] = body[4:8].decode("latin-1")
    print(json.dumps(out))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
