#!/usr/bin/env python3
"""Puts the ids of the language tables (resources/ui/lang/*/gdstrings.ini) in sorted order, in place.

The comment lines and the section line at the top stay where they are; every ID=text line below them is sorted by
its id (byte order), as LanguageTables.EachTableKeepsItsIdsInSortedOrder expects. Run it after adding a text.
"""
import pathlib
import sys

root = pathlib.Path(__file__).resolve().parent.parent / "resources" / "ui" / "lang"
for table in sorted(root.glob("*/gdstrings.ini")):
    raw = table.read_bytes()
    lines = raw.decode("utf-8-sig").splitlines()
    head = []
    while lines and not ("=" in lines[0] and not lines[0].startswith(";")):
        head.append(lines.pop(0))
    if any(not line.strip() or line.startswith(";") or line.startswith("[") for line in lines):
        sys.exit(f"{table}: a comment, section or empty line among the texts; sort it by hand")
    lines.sort(key=lambda line: line.split("=", 1)[0].encode())
    text = "\n".join(head + lines) + "\n"
    bom = b"\xef\xbb\xbf" if raw.startswith(b"\xef\xbb\xbf") else b""
    crlf = b"\r\n" in raw
    out = text.replace("\n", "\r\n") if crlf else text
    table.write_bytes(bom + out.encode("utf-8"))
