#!/usr/bin/env python3
"""Writes the skins' style sheets ":/qss/<base>_<skin>.qss" (29 base names,
three skins) from one palette table per skin (palette.py) and one template
per window, and the resource list qss.qrc. The written sheets are committed;
run this again after changing a palette or a template.
"""
import pathlib
import re

from palette import SKINS
import sheets_shell
import sheets_tasks
import sheets_windows

BASES = {
    "adv_widget": sheets_windows.adv_widget,
    "application": sheets_shell.application,
    "basic_settings_widget": sheets_windows.basic_settings_widget,
    "completed_task_widget": sheets_tasks.completed_task_widget,
    "completed_widget": sheets_tasks.completed_widget,
    "context_menu": sheets_shell.context_menu,
    "customer_widget": sheets_windows.customer_widget,
    "email_send_dialog": sheets_windows.email_send_dialog,
    "horn_widget": sheets_windows.horn_widget,
    "list_widget": sheets_tasks.list_widget,
    "login_widget": sheets_shell.login_widget,
    "main_page_widget": sheets_shell.main_page_widget,
    "may_arrears_widget": sheets_windows.may_arrears_widget,
    "message_dialog": sheets_shell.message_dialog,
    "model_convert_widget": sheets_windows.model_convert_widget,
    "plugin_install_error_widget": sheets_windows.plugin_install_error_widget,
    "plugin_install_result_widget": sheets_windows.plugin_install_result_widget,
    "question_dialog": sheets_shell.question_dialog,
    "render_preview_dialog": sheets_windows.render_preview_dialog,
    "skin_change_widget": sheets_shell.skin_change_widget,
    "system_tray_menu": sheets_shell.system_tray_menu,
    "table_widget": sheets_tasks.table_widget,
    "task_detail_task_widget": sheets_tasks.task_detail_task_widget,
    "task_detail_widget": sheets_tasks.task_detail_widget,
    "tool_desc_widget": sheets_windows.tool_desc_widget,
    "toolbox_widget": sheets_windows.toolbox_widget,
    "underway_task_widget": sheets_tasks.underway_task_widget,
    "underway_widget": sheets_tasks.underway_widget,
    "user_detail_widget": sheets_windows.user_detail_widget,
}
# The fresh skin picker and plug-in error bubble look as in the default skin.
SAME_AS_DEFAULT = {("skin_change_widget", 2), ("plugin_install_error_widget", 2)}



def root_name(base):
    """The object name of a window's form root: its class name."""
    return "".join(part.capitalize() for part in base.split("_"))


def scoped(css, root):
    """Anchors every selector that names an ancestor ("A B") at the window's
    own root. Qt matches an ancestor anywhere above a widget, also outside the
    window that owns the sheet: without the anchor a rule such as
    "QWidget#wgtContent QToolButton" of an embedded view would also match
    through the main window's own wgtContent."""
    def anchor(selector):
        selector = selector.strip()
        # The root itself, also where it is chosen by a property ("[maximised=...]").
        first = selector.split()[0].split("[")[0]
        if " " not in selector or first.endswith(f"#{root}"):
            return selector
        return f"QWidget#{root} {selector}"

    def scope_block(match):
        selectors = match.group(1).split(",")
        anchored = [anchor(s) for s in selectors]
        if anchored == [s.strip() for s in selectors]:
            return match.group(0)
        return ",\n".join(anchored) + " {"

    return re.sub(r"(?m)^([^{}/*\s][^{}]*?)\s*\{", scope_block, css)


ROOT = pathlib.Path(__file__).resolve().parent.parent
OUT = ROOT / "qss"
OUT.mkdir(exist_ok=True)
for old in OUT.glob("*.qss"):
    old.unlink()
names = []
for base, template in sorted(BASES.items()):
    for skin, palette in sorted(SKINS.items()):
        source = SKINS[0] if (base, skin) in SAME_AS_DEFAULT else palette
        header = f"/* {base}: {palette['name']} skin. Written by resources/qss_src/make_qss.py. */\n\n"
        name = f"{base}_{skin}.qss"
        css = template(source)
        if base != "application":
            css = scoped(css, root_name(base))
        (OUT / name).write_text(header + css, encoding="utf-8")
        names.append(name)
files = "\n".join(f"    <file>qss/{name}</file>" for name in names)
(ROOT / "qss.qrc").write_text(f'<!DOCTYPE RCC>\n<RCC version="1.0">\n<qresource prefix="/">\n{files}\n</qresource>\n</RCC>\n')
print(f"{len(names)} sheets")
