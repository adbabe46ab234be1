#!/usr/bin/env python3
"""Writes charset.txt, the characters kept in the client's font bundle.

The bundle's two fonts are cut from a large CJK font down to what the client
shows: GB 2312 (the 6763 common Chinese characters and its symbols), ASCII,
Latin-1, and the punctuation, arrows, enclosed numbers, shapes and full-width
forms that texts use. Characters outside the set fall back to the desktop's
fonts. Run it again only to change the set; the build reads charset.txt.
"""
import pathlib

chars = set()
for high in range(0xA1, 0xF8):
    for low in range(0xA1, 0xFF):
        try:
            chars.add(bytes([high, low]).decode("gb2312"))
        except UnicodeDecodeError:
            pass
ranges = [
    (0x0020, 0x007F), (0x00A0, 0x0100), (0x2000, 0x2070), (0x2100, 0x2200),
    (0x2190, 0x2200), (0x2460, 0x2500), (0x25A0, 0x2600), (0x3000, 0x3040),
    (0xFF00, 0xFFF0),
]
for first, end in ranges:
    chars.update(chr(c) for c in range(first, end))
chars.discard("\x7f")

out = pathlib.Path(__file__).with_name("charset.txt")
out.write_text("".join(sorted(chars)), encoding="utf-8")
print(f"{out}: {len(chars)} characters")
