"""Sheets of the application, the shell's windows and the shared widgets."""
from palette import font, image
from rules import *


def application(p):
    blocks = [
        "/* The application-wide look: no focus outline, check boxes and radio buttons. */\n",
        rule("*", "outline: none;"),
        rule("QCheckBox", font(14), "color: #62708C;", "spacing: 8px;", "background: transparent;"),
        rule("QCheckBox:checked", "color: #3E8EF7;"),
        rule("QCheckBox:disabled", "color: #A3ABC0;"),
        indicator_images("QCheckBox", "url(:/images/check_box_unchecked.png)",
                         "url(:/images/check_box_unchecked.png)", "url(:/images/check_box_checked.png)", 20),
        rule("QRadioButton", font(14), "color: #62708C;", "background: transparent;", "spacing: 6px;"),
        rule("QRadioButton:hover, QRadioButton:checked", "color: #3E8EF7;"),
        indicator_images("QRadioButton", "url(:/images/radio_box_unselected.png)",
                         "url(:/images/radio_box_hover.png)", "url(:/images/radio_box_selected.png)", 24),
        rule("QToolTip", f"background-color: {p['bubble']};", f"color: {p['text2']};",
             f"border: 1px solid {p['line']};", "border-radius: 4px;", "padding: 4px 8px;", font(12)),
        scroll_bars(p),
    ]
    if p["name"] == "default":
        blocks += [
            rule("QMenu", "background-color: #E7EDF5;", "border: 1px solid #E7EDF5;", "border-radius: 6px;",
                 "padding: 4px 0;"),
            rule("QMenu::item", font(13), "color: #243A59;", "padding: 8px;", "background: transparent;"),
            rule("QMenu::item:selected", "color: #3E8EF7;", "background-color: #E7EDF5;"),
            rule("QMenu::item:pressed", "background-color: #e7f1fe;"),
            rule("QMenu::separator", "height: 1px;", "background: red;"),
        ]
    return sheet(*blocks)


def skin_change_widget(p):
    dark = p["name"] == "dark"
    return sheet(
        rule("QWidget", "background: transparent;"),
        rule("QWidget#wgtBack", "border-radius: 16px;"),
        rule("QWidget#wgtTitle", f"border-bottom: 1px solid {'#4C5266' if dark else '#E6EAF0'};"),
        rule("QLabel#labTitle", font(16), f"color: {'#FFFFFF' if dark else '#353944'};"),
        rule("QRadioButton", "padding-left: 20px;", font(14), f"color: {'#FFFFFF' if dark else '#62708C'};"),
        rule("QRadioButton:hover", f"background-color: {'#41454F' if dark else '#F7F9FC'};"),
        rule("QRadioButton:checked", "color: #3E8EF7;", f"background-color: {'#454952' if dark else '#F2F8FF'};"),
        indicator_images("QRadioButton", "url(:/images/radio_box_unselected.png)",
                         "url(:/images/radio_box_hover.png)", "url(:/images/radio_box_selected.png)", 18),
    )


def _dialog_panel(p):
    return sheet(
        rule("QWidget", "background: transparent;"),
        veil("QWidget#wgtBackground", p),
        rule("QWidget#wgtBack", f"background-color: {p['panel']};", "border-radius: 16px;"),
        window_close("QToolButton#btnClose"),
    )


def message_dialog(p):
    return sheet(
        _dialog_panel(p),
        rule("QLabel#labTitle", font(18), f"color: {p['text']};"),
        rule("QLabel#labContent", font(14), f"color: {p['text2']};"),
        primary_button("QToolButton#btnOk", p, 16),
        light_button("QToolButton#btnSub", p, 16),
    )


def question_dialog(p):
    return sheet(
        _dialog_panel(p),
        title_strip("QWidget#wgtTitle", p),
        rule("QLabel#labTitle", font(16), f"color: {p['text']};"),
        rule("QLabel#labTipTitle", font(16), f"color: {p['text']};"),
        rule("QLabel#labMsg", font(14), f"color: {p['text2']};"),
        primary_button("QToolButton#btnOk", p, 16),
        light_button("QToolButton#btnCancel", p, 16),
    )


def context_menu(p):
    return sheet(
        rule("QMenu", f"background-color: {p['panel'] if p['name'] != 'dark' else p['bubble']};",
             f"border: 1px solid {p['line']};", "border-radius: 6px;", "padding: 4px 0;"),
        rule("QPushButton", "min-width: 160px; max-width: 160px;", "min-height: 36px; max-height: 36px;",
             "border: none;", "background: transparent;", "text-align: left;", "padding-left: 20px;",
             font(13), f"color: {p['text']};"),
        rule("QPushButton:hover", f"background-color: {p['hover'] if p['name'] != 'dark' else '#454952'};",
             f"color: {p['accent']};"),
        rule("QPushButton:pressed", f"background-color: {p['pressed'] if p['name'] != 'dark' else '#4C5266'};"),
    )


def login_widget(p):
    name = p["name"]
    fresh = name == "fresh"
    border = {"default": "#0156ae", "dark": "#1f242c", "fresh": "#ABD5FE"}[name]
    back = {"default": "normal", "dark": "dark", "fresh": "fresh"}[name]
    text_colour = "#62708C" if fresh else "#FFFFFF"
    link = "#3E8EF7" if fresh else "#27EFFC"
    soft = "#62708C" if fresh else "rgba(255, 255, 255, 0.7)"
    return sheet(
        rule("QWidget", "background: transparent;", font(14), f"color: {text_colour};"),
        rule("QWidget#wgtBack", f"border: 1px solid {border};", "border-radius: 20px;",
             f"background-image: url(:/images/login_widget_back_{back}.png);", "background-repeat: no-repeat;"),
        window_close("QToolButton#btnClose"),
        picture_button("QToolButton#btnMinSize", "button_min_size_normal", hover="button_min_size_hover"),
        rule("QLineEdit", "border: none;", f"color: {'#243A59' if fresh else '#FFFFFF'};",
             "selection-background-color: #3E8EF7;", "selection-color: #FFFFFF;", font(15)),
        rule("QWidget#wgtAccount, QWidget#wgtPassword", "border: 1px solid rgba(255, 255, 255, 0.5);",
             "border-radius: 8px;", "background-color: #FFFFFF;" if fresh else ""),
        rule("QToolButton#btnShowPassword", "border: none;", "background: transparent;"),
        rule("QWidget#wgtBtnLogin, QWidget#wgtBtnBack", "background-color: #3E8EF7;", "border: 1px solid #3E8EF7;",
             "border-radius: 8px;"),
        rule("QToolButton#btnLogin, QToolButton#btnBackLogin", "border: none;", font(16),
             "color: #FFFFFF;" if fresh else ""),
        rule("QToolButton#btnLogin:hover, QToolButton#btnBackLogin:hover", "color: #DDF3FF;"),
        rule("QToolButton#btnLogin:disabled", "color: rgba(255, 255, 255, 0.55);"),
        rule("QLabel#labelAppLogo",
             f"border-image: url(:/images/{'app_logo_with_text_green' if fresh else 'app_logo_with_text'}.png);"),
        rule("QLabel#labClientVer", font(12), f"color: {soft};"),
        rule("QLabel#labTipLogo", "border-image: url(:/images/error_tip.png);"),
        rule("QToolButton", "border: none;"),
        rule("QToolButton#btnUserNotice", f"color: {link};"),
        rule("QToolButton#btnRegister, QToolButton#btnForget, QToolButton#btnShowHelp, QToolButton#btnCustomer",
             f"color: {link};" if fresh else ""),
        rule("QToolButton#btnUserNotice:hover, QToolButton#btnRegister:hover, QToolButton#btnForget:hover, "
             "QToolButton#btnShowHelp:hover, QToolButton#btnCustomer:hover", f"color: {'#51B6FF' if fresh else '#8FF6FF'};"),
        rule("QLabel#label_2, QLabel#label_3, QLabel#labSplit, QLabel#labSplit_2", f"color: {soft};", font(13)),
        rule("QLabel#labTipMsgTitle", font(16)),
        rule("QLabel#labLoginTip", font(18)),
        rule("QLabel#labErrMsg", f"color: {'#62708C' if fresh else 'rgba(255, 255, 255, 0.85)'};"),
        rule("QWidget#wgtErr", "border-radius: 16px;",
             f"background-color: {'rgba(255, 255, 255, 0.3)' if fresh else 'rgba(255, 255, 255, 0.1)'};"),
        rule("QCheckBox", f"color: {text_colour};", font(14)),
    )


def system_tray_menu(p):
    name = p["name"]
    title = {"default": "background-color: #3E8EF7;", "dark": "background-color: #0C1117;",
             "fresh": "border-image: url(:/images/dialog_title_background_fresh.png);"}[name]
    return sheet(
        rule("QWidget", "background: transparent;"),
        rule("QWidget#wgtBack", "border-radius: 10px;",
             f"background-color: {'#232730' if name == 'dark' else '#FFFFFF'};"),
        rule("QWidget#wgtTitle", "border-top-left-radius: 10px;", "border-top-right-radius: 10px;", title),
        rule("QLabel#labLogo",
             f"image: url(:/images/{'app_logo_with_text_green' if name == 'fresh' else 'app_logo_with_text'}.png);"),
        rule("QPushButton", "border: none;", font(16),
             f"color: {'rgba(255, 255, 255, 0.7)' if name == 'dark' else '#62708C'};"),
        rule("QPushButton:hover", f"background-color: {'#383C45' if name == 'dark' else '#EDF1F7'};",
             f"color: {'#FFFFFF' if name == 'dark' else '#243A59'};"),
        rule("QPushButton:pressed", f"background-color: {'#454952' if name == 'dark' else '#E7F1FE'};"),
    )


MENU_ROWS = ["underway", "completed", "model_convert", "toolbox", "3d_factory", "basic_settings"]
MENU_ICONS = ["underway", "completed", "model_conv", "toolbox", "3d_factory", "settings"]


def main_page_widget(p):
    name = p["name"]
    suffix = p["suffix"]
    back = "#MainPageWidget > QWidget#wgtBack"
    content = f"{back} > QWidget#wgtContent"
    title = f"{content} > QWidget#wgtTitle"
    center = f"{content} > QWidget#wgtCenter"
    windows = f"{title} > QWidget#widget"
    if name == "default":
        frame = [rule(content, "background-color: #EDF1F7;", "border-top-right-radius: 20px;",
                      "border-bottom-right-radius: 20px;"),
                 rule(title, "background-color: #FFFFFF;", "border-top-right-radius: 20px;")]
        item = ("#FFFFFF", "#3E8EF7", "background-color: #EDF1F7;")
        radio = ("#FFFFFF", "#3E8EF7")
    elif name == "dark":
        frame = [rule(back, "background-color: #22262E;", "border-radius: 20px;"),
                 rule(center, "background-color: #0C1117;", "border-bottom-right-radius: 20px;"),
                 rule(title, "background-color: #22262E;", "border-top-right-radius: 20px;")]
        item = ("#FFFFFF", "#FFFFFF", "background-color: #0C1117;")
        radio = ("rgba(255, 255, 255, 0.7)", "#FFFFFF")
    else:
        frame = [rule(back, "border-radius: 20px;"),
                 rule(content, "border-top-right-radius: 20px;", "border-bottom-right-radius: 20px;"),
                 rule(title, "background: transparent;")]
        item = ("#85A2CC", "#3E8EF7", "background-image: url(:/images/list_item_selected_fresh.png);")
        radio = ("#85A2CC", "#3E8EF7")
    # Maximised, the window fills its area to the edges: square corners.
    square = "#MainPageWidget[maximised=\"true\"] > QWidget#wgtBack"
    frame.append(rule(", ".join([square, f"{square} > QWidget#wgtContent",
                                 f"{square} > QWidget#wgtContent > QWidget#wgtTitle",
                                 f"{square} > QWidget#wgtContent > QWidget#wgtCenter"]), "border-radius: 0px;"))
    icons = []
    for row, icon in zip(MENU_ROWS, MENU_ICONS):
        sel = f"QRadioButton#btn_main_menu_{row}"
        icons.append(indicator_images(sel, f"url(:/images/menu_icon_{icon}{suffix}.png)",
                                      f"url(:/images/menu_icon_{icon}{suffix}.png)",
                                      f"url(:/images/menu_icon_{icon}{suffix}_checked.png)", 20))
    logo = "app_logo_with_text_green" if name == "fresh" else "app_logo_with_text"
    tip = {"default": "#5978A4", "dark": "rgba(255, 255, 255, 0.7)", "fresh": "#62708C"}[name]
    return sheet(
        rule("QWidget", "background: transparent;"),
        *frame,
        rule("QLabel#labAppLogo", f"image: url(:/images/{logo}.png);"),
        rule("QListWidget#listWgtMainMenu", "border: none;", "background: transparent;", "outline: none;"),
        rule("QListWidget#listWgtMainMenu::item", "height: 44px;", "margin-top: 4px;", "margin-bottom: 4px;",
             "margin-left: 20px;", "padding-left: 30px;", "border-top-left-radius: 22px;",
             "border-bottom-left-radius: 22px;", font(14), f"color: {item[0]};"),
        rule("QListWidget#listWgtMainMenu::item:hover",
             "background-color: rgba(255, 255, 255, 0.08);" if name != "fresh" else "background-color: rgba(255, 255, 255, 0.5);"),
        rule("QListWidget#listWgtMainMenu::item:selected", f"color: {item[1]};", item[2]),
        rule("QListWidget#listWgtMainMenu QRadioButton", "border: none;", "background: transparent;", font(14),
             f"color: {radio[0]};", "spacing: 10px;"),
        rule("QListWidget#listWgtMainMenu QRadioButton:hover", f"color: {radio[0]};"),
        rule("QListWidget#listWgtMainMenu QRadioButton:checked", f"color: {radio[1]};"),
        *icons,
        rule(f"{title} QToolButton", font(11), "color: #A3ABC0;", "border: none;", "background: transparent;"),
        rule(f"{title} QToolButton:hover", "color: #3E8EF7;"),
        picture_button(f"{windows} > QToolButton#btnClose", "button_close_normal", hover="button_close_hover"),
        picture_button(f"{windows} > QToolButton#btnMinSize", "button_min_size_normal", hover="button_min_size_hover"),
        picture_button(f"{windows} > QToolButton#btnMaxSize", "button_max_size_normal", hover="button_max_size_hover"),
        picture_button("QToolButton#btnUserDetail", "button_down_normal", hover="button_down_hover"),
        rule("QToolButton#btnJumpplm", "border: none;", "background: transparent;",
             f"image: url(:/images/{'jump_plm_fresh' if name == 'fresh' else 'jump_plm'}.png);"),
        rule("QToolButton#btnJumpplm:hover", "padding-top: 1px;"),
        rule("QLabel#labUserNickname", font(14), f"color: {'#FFFFFF' if name == 'dark' else '#243A59'};"),
        rule("QLabel#labRBTxt", font(14), "color: #A3ABC0;"),
        rule("QLabel#labBalance", "color: #3E8EF7;"),
        rule(f"{title} QToolButton#btnRecharge", "border-radius: 6px;", "background-color: #3E8EF7;",
             "color: #FFFFFF;", font(14)),
        rule(f"{title} QToolButton#btnRecharge:hover", "background-color: #51B6FF;", "color: #FFFFFF;"),
        rule(f"{title} QToolButton#btnRecharge:pressed", "background-color: #2F7BE0;"),
        rule("QLabel#labTaskNewCount", "color: #FFFFFF;", font(12),
             f"border-image: url(:/images/task_new_count_background{suffix}.png);"),
        rule("QLabel#labBalanceTip", font(12), f"color: {tip};"),
        # A page scrolls only in a window maximised on a screen too small for it.
        rule(f"{center} > QStackedWidget#stackedWidget, {center} > QStackedWidget#stackedWidget > QScrollArea#scrollPage",
             "background: transparent;"),
        rule(f"{center} > QStackedWidget#stackedWidget > QScrollArea#scrollPage::corner", "background: transparent;",
             "border: none;"),
    )
