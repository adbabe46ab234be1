"""Animations: the small wait spinners, the toolbox demonstrations and the
walk-through tour."""
import math

from common import *


def spinner(colour):
    frames = []
    for f in range(12):
        dots = []
        for i in range(8):
            age = (f * 8 / 12 - i) % 8
            opacity = max(0.15, 1 - age / 7)
            a = math.radians(i * 45)
            dots.append(f'<circle cx="{10 + 6.5 * math.sin(a):.2f}" cy="{10 - 6.5 * math.cos(a):.2f}" '
                        f'r="{1.2 + 0.7 * opacity:.2f}" fill="{colour}" fill-opacity="{opacity:.2f}"/>')
        frames.append("".join(dots))
    return frames


animation("wait_animation", 20, 20, 8, spinner(ACCENT))
animation("wait_animation_white", 20, 20, 8, spinner(WHITE))

# ---- toolbox demonstrations (690 x 430): a 3ds Max-like window -------------------
W, H = 690, 430
VIEW = (16, 52, 658, 322)  # viewport x, y, width, height


def window(title, body, caption, progress):
    x, y, w, h = VIEW
    grid = "".join(f'<path d="M{x + w / 2 + (i - 8) * 60} {y + h} L{x + w / 2 + (i - 8) * 14} {y + h * 0.45}"/>'
                   for i in range(17))
    grid += "".join(f'<path d="M{x} {y + h * 0.45 + d} H{x + w}"/>' for d in (12, 30, 56, 92, 140))
    return (f'<rect width="{W}" height="{H}" rx="12" fill="#1E2229"/>'
            f'<rect x="0" y="0" width="{W}" height="40" rx="12" fill="#2A2F38"/><rect x="0" y="28" width="{W}" height="12" fill="#2A2F38"/>'
            '<circle cx="22" cy="20" r="5" fill="#FD727A"/><circle cx="40" cy="20" r="5" fill="#FDB553"/>'
            '<circle cx="58" cy="20" r="5" fill="#5FBB73"/>'
            + text(W / 2, 25, title, 14, "#C9D1E0", "bold")
            + f'<rect x="{x}" y="{y}" width="{w}" height="{h}" rx="6" fill="#3A404B"/>'
            f'<g stroke="#4A515E" stroke-width="1">{grid}</g>' + body
            + f'<rect x="16" y="386" width="{W - 32}" height="30" rx="6" fill="#2A2F38"/>'
            + text(30, 406, caption, 13, "#E6EAF0", "normal", "start")
            + f'<rect x="460" y="398" width="200" height="6" rx="3" fill="#454C59"/>'
            f'<rect x="460" y="398" width="{200 * progress:.1f}" height="6" rx="3" fill="{ACCENT}"/>')


def teapot(cx, cy, body, shade, spout):
    return (f'<ellipse cx="{cx}" cy="{cy + 70}" rx="120" ry="18" fill="#000000" fill-opacity="0.25"/>'
            f'<path d="M{cx + 70} {cy - 5} C{cx + 120} {cy - 40} {cx + 135} {cy - 60} {cx + 150} {cy - 55}" '
            f'stroke="{spout}" stroke-width="16" fill="none" stroke-linecap="round"/>'
            f'<path d="M{cx - 75} {cy - 20} C{cx - 135} {cy - 30} {cx - 130} {cy + 40} {cx - 70} {cy + 25}" '
            f'stroke="{spout}" stroke-width="12" fill="none"/>'
            f'<ellipse cx="{cx}" cy="{cy}" rx="85" ry="68" fill="{body}"/>'
            f'<ellipse cx="{cx + 20}" cy="{cy + 14}" rx="66" ry="50" fill="{shade}" fill-opacity="0.5"/>'
            f'<ellipse cx="{cx}" cy="{cy - 66}" rx="40" ry="10" fill="{spout}"/>'
            f'<circle cx="{cx}" cy="{cy - 80}" r="9" fill="{spout}"/>'
            f'<ellipse cx="{cx - 30}" cy="{cy - 28}" rx="18" ry="10" fill="#FFFFFF" fill-opacity="0.35"/>')


def tool_channels():
    passes = [("RGB 渲染", ("#D8895B", "#8E4A2E", "#B86A45")), ("AO 通道", ("#E8E8E8", "#7A7A7A", "#BDBDBD")),
              ("色彩通道", ("#37C871", "#37C871", "#E0463C"))]
    frames = []
    for f in range(18):
        stage, step = divmod(f, 6)
        cur, nxt = passes[stage], passes[(stage + 1) % 3]
        wipe = VIEW[0] + VIEW[2] * min(1, max(0, (step - 3) / 3))
        scene = (f'<defs><clipPath id="a"><rect x="{VIEW[0]}" y="{VIEW[1]}" width="{wipe - VIEW[0]}" height="{VIEW[3]}"/>'
                 f'</clipPath></defs>' + teapot(345, 230, *cur[1])
                 + f'<g clip-path="url(#a)"><rect x="{VIEW[0]}" y="{VIEW[1]}" width="{VIEW[2]}" height="{VIEW[3]}" '
                 f'fill="#3A404B"/>{teapot(345, 230, *nxt[1])}</g>'
                 + (f'<path d="M{wipe} {VIEW[1]} V{VIEW[1] + VIEW[3]}" stroke="{ACCENT_HOVER}" stroke-width="2"/>'
                    if step > 3 else "")
                 + f'<rect x="30" y="66" width="96" height="28" rx="14" fill="{ACCENT}"/>'
                 + text(78, 85, cur[0], 13, WHITE, "bold"))
        frames.append(window("通道渲染", scene, "一键渲染 AO 与色彩通道", (f + 1) / 18))
    return frames


def sphere(cx, cy, r, a, b, ident, gloss=0.6):
    return (f'<defs>{radial(ident, [(0, a), (1, b)], 0.35, 0.3, 0.75)}</defs>'
            f'<ellipse cx="{cx}" cy="{cy + r + 6}" rx="{r}" ry="{r / 6}" fill="#000000" fill-opacity="0.25"/>'
            f'<circle cx="{cx}" cy="{cy}" r="{r}" fill="url(#{ident})"/>'
            f'<ellipse cx="{cx - r * 0.35}" cy="{cy - r * 0.4}" rx="{r * 0.22}" ry="{r * 0.13}" fill="#FFFFFF" '
            f'fill-opacity="{gloss}"/>')


def tool_material():
    frames = []
    for f in range(16):
        t = f / 15
        flow = "".join(f'<circle cx="{300 + ((i * 30 + f * 6) % 90)}" cy="214" r="4" fill="{ACCENT_HOVER}" '
                       f'fill-opacity="{0.3 + 0.7 * (((i * 30 + f * 6) % 90) / 90):.2f}"/>' for i in range(3))
        scene = (sphere(190, 200, 80, "#9FD3FF", "#1E5FBF", "s1")
                 + f'<g opacity="{0.25 + 0.75 * t:.2f}">{sphere(500, 200, 80, "#FFE0B0", "#C0602A", "s2", 0.25)}</g>'
                 + flow + stroke('<path d="M380 214 L396 214 M388 206 L396 214 L388 222"/>', ACCENT_HOVER, 3)
                 + text(190, 320, "VRay 材质", 15, "#E6EAF0", "bold") + text(500, 320, "Corona 材质", 15, "#E6EAF0", "bold"))
        frames.append(window("材质转换", scene, "VRay 与 Corona 材质一键互转", (f + 1) / 16))
    return frames


def tool_collapse():
    stack = ["TurboSmooth", "Shell", "Bend", "Edit Poly", "Box"]
    frames = []
    for f in range(16):
        t = min(1, max(0, (f - 4) / 8))
        rows = []
        for i, name in enumerate(stack):
            y = 90 + i * 44 * (1 - t)
            rows.append(f'<g opacity="{1 - t if i else 1:.2f}"><rect x="470" y="{y:.1f}" width="190" height="36" rx="6" '
                        f'fill="#4A515E"/>' + text(488, y + 23, name, 13, "#E6EAF0", "normal", "start") + '</g>')
        done = (f'<g opacity="{t:.2f}"><rect x="470" y="90" width="190" height="36" rx="6" fill="{ACCENT}"/>'
                + text(488, 113, "Editable Poly", 13, WHITE, "bold", "start") + '</g>')
        bend = 40 * (1 - t)
        scene = (f'<path d="M160 290 Q250 {200 - bend} 340 290 L340 240 Q250 {150 - bend} 160 240 Z" fill="#C8A37A"/>'
                 f'<path d="M160 240 Q250 {150 - bend} 340 240 L370 222 Q280 {132 - bend} 190 222 Z" fill="#E3C39B"/>'
                 '<path d="M340 240 L370 222 L370 272 L340 290 Z" fill="#9E7D58"/>'
                 + "".join(rows) + done + text(565, 76, "修改器堆栈", 12, "#A3ABC0"))
        frames.append(window("一键塌陷", scene, "修改器一键塌陷为可编辑多边形", (f + 1) / 16))
    return frames


def chair(x, y, colour, opacity=1.0):
    return (f'<g opacity="{opacity:.2f}"><rect x="{x}" y="{y}" width="70" height="80" rx="8" fill="{colour}"/>'
            f'<rect x="{x - 6}" y="{y + 70}" width="82" height="22" rx="6" fill="{colour}"/>'
            f'<path d="M{x} {y + 92} V{y + 130} M{x + 70} {y + 92} V{y + 130}" stroke="#2A2F38" stroke-width="6"/></g>')


def tool_copy():
    frames = []
    for f in range(16):
        t = min(1, max(0, (f - 3) / 9))
        cx, cy = 150 + t * 330, 170 + math.sin(t * math.pi) * -40
        scene = (f'<path d="M345 60 V366" stroke="#2A2F38" stroke-width="4"/>'
                 + text(180, 84, "场景 A", 13, "#A3ABC0") + text(510, 84, "场景 B", 13, "#A3ABC0")
                 + chair(140, 180, "#D98A5F")
                 + (chair(cx - 10, cy + 10, "#D98A5F", 0.5) if 0 < t < 1 else "")
                 + (chair(470, 180, "#D98A5F") if t >= 1 else "")
                 + f'<path d="M{cx + 40} {cy + 40} l0 22 l6 -6 l5 11 l4 -2 l-5 -11 l8 0 Z" fill="#FFFFFF" '
                   'stroke="#2A2F38" stroke-width="1.2"/>'
                 + (f'<rect x="{cx + 56}" y="{cy + 30}" width="78" height="24" rx="12" fill="{ACCENT}"/>'
                    + text(cx + 95, cy + 47, "复制中…", 12, WHITE) if 0 < t < 1 else ""))
        frames.append(window("模型复制粘贴", scene, "跨场景复制模型，可同时拷贝贴图", (f + 1) / 16))
    return frames


def landscape(overlay, opacity, grey=False):
    sky = ("#8A8A8A", "#D0D0D0") if grey else ("#5AA9E6", "#FFD8A8")
    return (f'<defs>{linear("sky", [(0, sky[0]), (1, sky[1])])}</defs>'
            '<rect x="40" y="70" width="400" height="290" rx="6" fill="url(#sky)"/>'
            f'<circle cx="340" cy="150" r="30" fill="{"#EEEEEE" if grey else "#FFF1B0"}"/>'
            f'<path d="M40 300 L130 190 L200 260 L280 170 L440 300 V360 H40 Z" fill="{"#5A5A5A" if grey else "#3E6B5A"}"/>'
            f'<path d="M40 330 L160 270 L300 320 L440 290 V360 H40 Z" fill="{"#3A3A3A" if grey else "#2D4C40"}"/>'
            f'<rect x="40" y="70" width="400" height="290" rx="6" fill="{overlay}" fill-opacity="{opacity}"/>')


def tool_lut():
    luts = [("Teal & Orange", "#FF8C3A", 0.22), ("Film Fade", "#C9B28A", 0.3), ("Cold Night", "#2A5BD7", 0.3),
            ("Warm Sunset", "#FF5A3A", 0.25), ("B&W", "#000000", 0.0)]
    frames = []
    for f in range(20):
        k = f // 4
        name, colour, opacity = luts[k]
        rows = "".join(f'<rect x="470" y="{80 + i * 46}" width="190" height="38" rx="6" '
                       f'fill="{ACCENT if i == k else "#4A515E"}"/>'
                       + text(488, 104 + i * 46, n, 13, WHITE if i == k else "#C9D1E0", "normal", "start")
                       for i, (n, _, _) in enumerate(luts))
        frames.append(window("LUT 文件", landscape(colour, opacity, name == "B&W") + rows,
                             "5000 余套 LUT 预设，右键应用即可查看效果", (f + 1) / 20))
    return frames


def tool_aces():
    horseshoe = ("M210 330 C160 250 170 150 230 95 C250 80 265 78 280 92 C330 150 390 230 440 330 Z")
    frames = []
    for f in range(16):
        t = min(1, max(0, (f - 3) / 9))
        srgb = [(250, 130), (380, 300), (230, 310)]
        ap1 = [(232, 96), (430, 326), (205, 332)]
        tri = " ".join(f"{a[0] + (b[0] - a[0]) * t:.1f},{a[1] + (b[1] - a[1]) * t:.1f}" for a, b in zip(srgb, ap1))
        scene = (f'<defs>{linear("cie", [(0, "#5CE0A0"), (0.5, "#6AB8FF"), (1, "#FF6A8A")], 0, 0, 1, 1)}</defs>'
                 f'<path d="{horseshoe}" fill="url(#cie)" fill-opacity="0.55" stroke="#C9D1E0" stroke-width="1.5"/>'
                 f'<polygon points="{tri}" fill="#FFFFFF" fill-opacity="0.12" stroke="#FFFFFF" stroke-width="2"/>'
                 + text(560, 150, "sRGB", 18, "#C9D1E0" if t < 1 else "#7F889C", "bold")
                 + stroke('<path d="M560 170 V200 M552 192 L560 200 L568 192"/>', ACCENT_HOVER, 2.5)
                 + text(560, 232, "ACEScg", 18, WHITE if t >= 1 else "#7F889C", "bold")
                 + text(560, 262, "OCIO 工作流", 12, "#A3ABC0"))
        frames.append(window("一键 ACEScg", scene, "自动设置 ACEScg 工作流全部参数", (f + 1) / 16))
    return frames


for index, maker in enumerate((tool_channels, tool_material, tool_collapse, tool_copy, tool_lut, tool_aces)):
    animation(f"tool_{index}", W, H, 22, maker())


# ---- walk-through tour (852 x 478) ------------------------------------------------
def room(t):
    zoom = 1 + 0.18 * t
    pan = -60 * t
    floor = "".join(f'<path d="M{426 + (i - 10) * 70} 478 L{426 + (i - 10) * 22} 330" stroke="#B48A62" '
                    'stroke-width="2" stroke-opacity="0.5"/>' for i in range(21))
    return (f'<g transform="translate({426 + pan:.1f} 260) scale({zoom:.3f}) translate(-426 -260)">'
            '<rect width="852" height="478" fill="#EFE6DA"/>'
            '<path d="M0 0 L240 110 V330 L0 478 Z" fill="#E2D6C6"/><path d="M852 0 L612 110 V330 L852 478 Z" fill="#E6DACA"/>'
            '<path d="M0 478 L240 330 H612 L852 478 Z" fill="#D2AE86"/>' + floor +
            '<rect x="240" y="110" width="372" height="220" fill="#F5EEE4"/>'
            '<rect x="330" y="140" width="190" height="120" rx="4" fill="#BFE3FF"/>'
            '<path d="M425 140 V260 M330 200 H520" stroke="#FFFFFF" stroke-width="6"/>'
            '<path d="M330 260 L300 330 H550 L520 260 Z" fill="#FFF6D8" fill-opacity="0.6"/>'
            '<rect x="290" y="268" width="220" height="56" rx="14" fill="#5E7FA8"/>'
            '<rect x="298" y="240" width="204" height="40" rx="14" fill="#7193BD"/>'
            '<rect x="560" y="230" width="30" height="100" rx="6" fill="#8B6B4A"/>'
            '<circle cx="575" cy="212" r="34" fill="#5FBB73"/><circle cx="556" cy="196" r="20" fill="#73CC86"/>'
            '<path d="M120 200 V380" stroke="#C9B8A2" stroke-width="8"/><ellipse cx="120" cy="196" rx="34" ry="18" fill="#FFF1C9"/>'
            '</g>')


tour = []
for f in range(24):
    t = (1 - math.cos(math.pi * f / 23)) / 2
    pulse = 10 + 6 * math.sin(f * math.pi / 4)
    tour.append(room(t)
                + f'<circle cx="{560 - 40 * t:.0f}" cy="300" r="{pulse:.1f}" fill="#FFFFFF" fill-opacity="0.35"/>'
                + f'<circle cx="{560 - 40 * t:.0f}" cy="300" r="7" fill="#FFFFFF"/>'
                + f'<circle cx="{250 - 60 * t:.0f}" cy="360" r="{pulse:.1f}" fill="#FFFFFF" fill-opacity="0.35"/>'
                + f'<circle cx="{250 - 60 * t:.0f}" cy="360" r="7" fill="#FFFFFF"/>'
                + '<rect x="640" y="420" width="190" height="36" rx="18" fill="#000000" fill-opacity="0.45"/>'
                + text(735, 443, "720° 全景漫游", 15, WHITE, "bold"))
animation("orvisa", 852, 478, 12, tour)
