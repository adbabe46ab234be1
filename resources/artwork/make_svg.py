#!/usr/bin/env python3
"""Writes the editable SVG sources of the client's pictures and animations.

The pictures are defined here from one palette (common.py) so that their
skin and state variants ("_dark", "_fresh", "_checked", "_hover") stay
consistent. The written SVG files are the sources that render.sh turns into
resources/images and resources/gif; a hand-edited SVG survives until this
script is run again.
"""
import pathlib
import shutil

from common import ANIMATIONS, PICTURES, svg
import icons, brand, scenes, lucky, motion  # noqa: F401  (each registers its pictures)

ROOT = pathlib.Path(__file__).resolve().parent
SVG = ROOT / "svg"
GIF = ROOT / "gif"

# Without qrencode the QR picture is not redefined; its source stays as it is.
kept = {}
for name in ("qr_vtl",):
    if name not in PICTURES and (SVG / f"{name}.svg").exists():
        kept[name] = (SVG / f"{name}.svg").read_text(encoding="utf-8")
shutil.rmtree(SVG, ignore_errors=True)
shutil.rmtree(GIF, ignore_errors=True)
SVG.mkdir()
GIF.mkdir()
for name, (width, height, body) in sorted(PICTURES.items()):
    (SVG / f"{name}.svg").write_text(svg(width, height, body), encoding="utf-8")
for name, text in kept.items():
    (SVG / f"{name}.svg").write_text(text, encoding="utf-8")
for name, (width, height, delay, frames) in sorted(ANIMATIONS.items()):
    folder = GIF / name
    folder.mkdir()
    (folder / "delay").write_text(f"{delay}\n")
    for index, body in enumerate(frames):
        (folder / f"frame_{index:03d}.svg").write_text(svg(width, height, body), encoding="utf-8")
print(f"{len(PICTURES)} pictures, {len(ANIMATIONS)} animations")
