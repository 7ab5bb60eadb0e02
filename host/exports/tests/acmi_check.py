"""Reads a Tacview ACMI 2.2 text file as the format's published examples
write one, and says what it holds: a small reader of the test's own, since
no ACMI reader installs here. Prints JSON: the reference time, the frames'
times, each object's first and last T= (lon, lat, alt), its highest
altitude, and the bookmarks."""
import json
import re
import sys


def split_unescaped(text, sep):
    parts, cur, i = [], "", 0
    while i < len(text):
        c = text[i]
        if c == "\\" and i + 1 < len(text):
            cur += text[i + 1]
            i += 2
            continue
        if c == sep:
            parts.append(cur)
            cur = ""
        else:
            cur += c
        i += 1
    parts.append(cur)
    return parts


def main(path):
    with open(path, encoding="utf-8-sig") as f:
        lines = f.read().split("\n")
    if lines[0] != "FileType=text/acmi/tacview" or lines[1] != "FileVersion=2.2":
        sys.exit("not an ACMI 2.2 text file: " + repr(lines[:2]))
    reference, frames, objects, bookmarks = None, [], {}, []
    t = None
    for n, line in enumerate(lines[2:], start=3):
        if not line:
            continue
        if line.startswith("#"):
            t = float(line[1:])
            if frames and t < frames[-1]:
                sys.exit(f"line {n}: time goes back")
            frames.append(t)
            continue
        if line.startswith("-"):
            continue
        fields = split_unescaped(line, ",")
        oid = fields[0]
        if not re.fullmatch(r"[0-9a-fA-F]+", oid):
            sys.exit(f"line {n}: object id {oid!r} is not hexadecimal")
        props = {}
        for f in fields[1:]:
            if "=" not in f:
                sys.exit(f"line {n}: {f!r} is no property")
            k, v = f.split("=", 1)
            props[k] = v
        if oid == "0":
            if "ReferenceTime" in props:
                reference = props["ReferenceTime"]
            if props.get("Event", "").startswith("Bookmark|"):
                bookmarks.append({"t": t, "text": props["Event"].split("|", 1)[1]})
            continue
        if t is None:
            sys.exit(f"line {n}: an object before the first frame")
        o = objects.setdefault(oid, {"first": None, "last": None, "top": -1e9, "props": {}})
        o["props"].update({k: v for k, v in props.items() if k != "T"})
        if "T" in props:
            # lon|lat|alt|roll|pitch|yaw: all nine forms have lon, lat, alt first.
            parts = props["T"].split("|")
            if len(parts) not in (3, 5, 6, 9):
                sys.exit(f"line {n}: T= has {len(parts)} fields")
            lon, lat, alt = (float(x) for x in parts[:3])
            o["first"] = o["first"] or [lon, lat, alt]
            o["last"] = [lon, lat, alt]
            o["top"] = max(o["top"], alt)
    if reference is None or not re.fullmatch(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d+)?Z", reference):
        sys.exit("no ReferenceTime in UTC: " + repr(reference))
    print(json.dumps({"reference": reference, "frames": frames, "objects": objects, "bookmarks": bookmarks}))


main(sys.argv[1])
