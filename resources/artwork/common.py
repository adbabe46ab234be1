"""Shared pieces of the artwork generator: the palette, SVG helpers and the
registry of pictures and animations."""
import math

# The client's palette (the style sheets use the same values).
ACCENT = "#3E8EF7"
ACCENT_HOVER = "#51B6FF"
RED = "#FD727A"
ORANGE = "#FDB553"
GREEN = "#5FBB73"
CYAN = "#53C4DD"
TEXT = "#243A59"
TEXT2 = "#62708C"
MUTED = "#A3ABC0"
LINE = "#E6EAF0"
CONTENT = "#EDF1F7"
DARK_PANEL = "#22262E"
DARK_CARD = "#232730"
DARK_BUBBLE = "#383C45"
DARK_CONTENT = "#0C1117"
DARK_LINE = "#4C5266"
FRESH_MENU = "#85A2CC"
FRESH_ICON = "#6F8FBF"
TEAL = "#2EC4A6"
WHITE = "#FFFFFF"
FONT = "Noto Sans CJK SC"

PICTURES = {}   # name -> (width, height, svg body)
ANIMATIONS = {}  # name -> (width, height, delay in 1/100 s, [svg bodies])


def picture(name, width, height, body):
    if name in PICTURES:
        raise ValueError(f"picture {name} defined twice")
    PICTURES[name] = (width, height, body)


def animation(name, width, height, delay, frames):
    ANIMATIONS[name] = (width, height, delay, frames)


def svg(width, height, body):
    return (f'<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" '
            f'width="{width}" height="{height}" viewBox="0 0 {width} {height}">\n{body}\n</svg>\n')


def stroke(paths, colour, width=1.6, opacity=1.0, extra=""):
    """Line drawing in the icon style: round caps and joins, no fill."""
    op = f' stroke-opacity="{opacity}"' if opacity < 1 else ""
    return (f'<g fill="none" stroke="{colour}" stroke-width="{width}" stroke-linecap="round" '
            f'stroke-linejoin="round"{op} {extra}>{paths}</g>')


def scaled(body, factor, dx=0, dy=0):
    return f'<g transform="translate({dx},{dy}) scale({factor})">{body}</g>'


def text(x, y, content, size, colour, weight="normal", anchor="middle", extra=""):
    content = content.replace("&", "&amp;").replace("<", "&lt;")
    return (f'<text x="{x}" y="{y}" font-family="{FONT}" font-size="{size}" font-weight="{weight}" '
            f'fill="{colour}" text-anchor="{anchor}" {extra}>{content}</text>')


def _stops(stops):
    parts = []
    for stop in stops:
        offset, colour = stop[0], stop[1]
        alpha = f' stop-opacity="{stop[2]}"' if len(stop) > 2 else ""
        parts.append(f'<stop offset="{offset}" stop-color="{colour}"{alpha}/>')
    return "".join(parts)


def linear(ident, stops, x1=0, y1=0, x2=0, y2=1):
    return f'<linearGradient id="{ident}" x1="{x1}" y1="{y1}" x2="{x2}" y2="{y2}">{_stops(stops)}</linearGradient>'


def radial(ident, stops, cx=0.5, cy=0.5, r=0.5):
    return f'<radialGradient id="{ident}" cx="{cx}" cy="{cy}" r="{r}">{_stops(stops)}</radialGradient>'


def gear_path(cx, cy, outer, inner, teeth, hole=None):
    """A gear outline: `teeth` flat-topped teeth between radii inner and outer."""
    points = []
    step = 2 * math.pi / teeth
    for i in range(teeth):
        a = i * step
        for da, r in ((-0.30, inner), (-0.17, outer), (0.17, outer), (0.30, inner)):
            points.append((cx + r * math.cos(a + da * step * 1.6), cy + r * math.sin(a + da * step * 1.6)))
    d = "M" + " L".join(f"{x:.2f} {y:.2f}" for x, y in points) + " Z"
    if hole:
        d += f" M{cx + hole} {cy} A{hole} {hole} 0 1 0 {cx - hole} {cy} A{hole} {hole} 0 1 0 {cx + hole} {cy} Z"
    return d


def skin_suffix(skin):
    return {0: "", 1: "_dark", 2: "_fresh"}[skin]
