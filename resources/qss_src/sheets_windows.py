"""Sheets of the secondary windows, pages and pop-ups."""
from palette import font, image
from rules import *


def _card(sel, p, radius=20):
    return rule(sel, f"background-color: {p['card']};", f"border-radius: {radius}px;")


def email_send_dialog(p):
    name = p["name"]
    if name == "dark":
        title = rule("QWidget#wgtTitle", "background-color: #2C313B;", f"border-bottom: 1px solid {p['line']};",
                     "border-top-left-radius: 16px;", "border-top-right-radius: 16px;")
    else:
        title = rule("QWidget#wgtTitle", "border-top-left-radius: 16px;", "border-top-right-radius: 16px;",
                     f"background-image: {image('dialog_title_background', p if name == 'fresh' else None)};",
                     "background-repeat: no-repeat;")
    return sheet(
        rule("QWidget", "background: transparent;"),
        veil("QWidget#wgtBackground", p),
        rule("QWidget#wgtBack", f"background-color: {p['panel']};", "border-radius: 16px;"),
        title,
        rule("QLabel#labTitle", font(16), f"color: {'#FFFFFF' if name == 'default' else p['text']};"),
        picture_button("QToolButton#btnClose", "button_close_light" if name == "default" else "button_close_normal",
                       hover="button_close_hover"),
        rule("QLabel#labSubTitle", font(14), f"color: {p['text2']};"),
        line_edit("QLineEdit#lineEdit", p),
        rule("QLabel#labErrMsg", font(12), "color: #FD727A;"),
        primary_button("QToolButton#btnSend", p, 16),
        light_button("QToolButton#btnCancel", p, 16),
    )


def basic_settings_widget(p):
    return sheet(
        rule("QWidget", "background: transparent;"),
        _card("QWidget#wgtSettings, QWidget#wgtDesc", p),
        title_strip("QWidget#wgtSettingsTitle, QWidget#wgtLogo", p),
        rule("QLabel", font(14), f"color: {p['text2']};"),
        rule("QLabel#labSettingsText, QLabel#labAboutText", font(16), f"color: {p['text']};"),
        rule("QLabel#labDownSettingsText, QLabel#labPluginSettingsText, QLabel#labMoreSettingsText", font(14),
             f"color: {p['text']};"),
        rule("QLabel#label, QLabel#label_6", font(12), f"color: {p['muted']};"),
        rule("QLabel#label_3, QLabel#label_4", font(12), f"color: {p['text2']};"),
        rule("QLabel#labAppVer", font(14), f"color: {p['text2']};"),
        rule("QLabel#labLogo", f"image: url(:/images/{'app_logo_fresh' if p['name'] == 'fresh' else 'app_logo'}.png);"),
        rule("QLabel#labQRvtl, QLabel#labQRCustomer", f"border: 1px solid {p['line']};", "border-radius: 8px;",
             "background-color: #FFFFFF;", "padding: 6px;"),
        line_edit("QLineEdit#lineEditSavePath", p),
        light_button("QToolButton#btnSelectPath", p, 6),
        rule("QToolButton#btnSelectPath", "padding: 0 14px;"),
        outline_button("QToolButton#btnOpenSavePath, QToolButton#btnAutoRepair, QToolButton#btnManualRepair, "
                       "QToolButton#btnCheckUpdate, QToolButton#btnNetCheck, QToolButton#btnNetReset", p, 6),
        outline_button("QToolButton#btnClearCache", p, 6, colour=p["red"], hover="#FF8F95"),
    )


def plugin_install_result_widget(p):
    return sheet(
        rule("QWidget", "background: transparent;"),
        veil("QWidget#wgtBackground", p),
        rule("QWidget#wgtBack", f"background-color: {p['panel']};", "border-radius: 16px;"),
        title_strip("QWidget#wgtTitle", p),
        rule("QLabel", font(16), f"color: {p['text']};"),
        window_close("QToolButton#btnClose"),
        primary_button("QToolButton#btnOk", p, 16),
        rule("QTableWidget", "border: none;", "background: transparent;", "gridline-color: transparent;",
             f"color: {p['text']};", "outline: none;", "selection-background-color: transparent;",
             f"selection-color: {p['text']};", font(14)),
        rule("QTableWidget::item", f"border-bottom: 1px solid {p['line']};", "padding-left: 10px;"),
        rule("QHeaderView", "background: transparent;", "border: none;"),
        rule("QHeaderView::section", "min-height: 55px;", "max-height: 55px;", f"background-color: {p['header']};",
             "border: none;", f"color: {p['text2']};", "padding-left: 10px;", font(14)),
        rule("QHeaderView::section:first", "border-top-left-radius: 8px;", "border-bottom-left-radius: 8px;"),
        rule("QHeaderView::section:last", "border-top-right-radius: 8px;", "border-bottom-right-radius: 8px;"),
        rule("QTableWidget QToolButton", "border: none;", "background: transparent;", f"color: {p['text2']};",
             font(14)),
        rule("QTableWidget QToolButton:hover", f"color: {p['accent']};"),
        scroll_bars(p),
    )


def plugin_install_error_widget(p):
    dark = p["name"] == "dark"
    return sheet(
        rule("QWidget", "background: transparent;"),
        rule("QWidget#wgtBack",
             f"border-image: url(:/images/plugin_install_error_background{'_dark' if dark else ''}.png);"),
        rule("QLabel#labTitle", font(14), f"color: {'#FFFFFF' if dark else '#243A59'};"),
        rule("QLabel#labContent", font(12), f"color: {'rgba(255, 255, 255, 0.7)' if dark else '#62708C'};"),
    )


def model_convert_widget(p):
    dark = p["name"] == "dark"
    return sheet(
        rule("QWidget", "background: transparent;"),
        _card("QWidget#wgtCore, QWidget#wgtRule", p),
        title_strip("QWidget#wgtCoreTitle, QWidget#wgtRuleTitle", p),
        rule("QLabel", font(14), f"color: {p['text2']};"),
        rule("QLabel#labCoreTitle, QLabel#labRuleTitle", font(16), f"color: {p['text']};"),
        rule("QLabel#labTextUp, QLabel#labTextOut", font(14), f"color: {p['text']};"),
        rule("QLabel#labStar_0, QLabel#labStar_1", "image: url(:/images/required_star.png);"),
        rule("QWidget#wgtDragCore", "border: 1px dashed #A9C5F2;" if not dark else "border: 1px dashed #4C5266;",
             "border-radius: 12px;", f"background-color: {'#262B35' if dark else 'rgba(247, 250, 255, 0.9)'};"),
        rule("QLabel#labTip1", font(14), f"color: {p['text2']};"),
        rule("QLabel#labTip2", font(12), f"color: {p['muted']};"),
        rule("QWidget#wgtFileCount", f"background-color: {p['accent_light']};", "border-radius: 8px;"),
        rule("QLabel#labFileCount", font(14), f"color: {p['text']};"),
        picture_button("QToolButton#btnDelete", "icon_delete", hover="icon_delete_hover"),
        rule("QComboBox", f"border: 1px solid {p['input_border']};", "border-radius: 6px;",
             f"background-color: {p['input']};", f"color: {p['text']};", "padding-left: 10px;", font(14)),
        rule("QComboBox:hover, QComboBox:on", f"border-color: {p['accent']};"),
        rule("QComboBox::drop-down", "border: none;", "width: 30px;"),
        rule("QComboBox::down-arrow", f"image: {image('combo_arrow', p if dark else None)};", "width: 12px;",
             "height: 12px;"),
        rule("QComboBox::down-arrow:hover, QComboBox::down-arrow:on", "image: url(:/images/combo_arrow_hover.png);"),
        item_view("QComboBox QAbstractItemView", p),
        primary_button("QToolButton#btnDo", p, 18, 16),
        rule("QTextEdit", "border: none;", "background: transparent;", f"color: {p['text2']};", font(14)),
        rule("QTextEdit:disabled", f"color: {p['text2']};"),
        scroll_bars(p),
    )


def toolbox_widget(p):
    return sheet(
        rule("QWidget", "background: transparent;"),
        _card("QWidget#wgtBack", p),
        rule("QLabel", font(14), f"color: {p['text']};"),
        rule("QLabel#labRuleDesc", font(12), f"color: {p['text2']};"),
        primary_button("QToolButton#btnOpen", p, 18, 16),
        rule("QToolButton#btnOpen:disabled", f"background-color: {p['disabled_bg']};",
             f"color: {p['disabled_text']};"),
        rule("QStackedWidget#stackedWidget", "background: transparent;"),
    )


def tool_desc_widget(p):
    return sheet(
        rule("QWidget", "background: transparent;"),
        rule("QLabel#labTitle", font(20), f"color: {p['text']};"),
        rule("QTextEdit", "border: none;", "background: transparent;", f"color: {p['text2']};", font(14),
             "line-height: 150%;"),
        rule("QTextEdit:disabled", f"color: {p['text2']};"),
        rule("QLabel#labMv", "border-radius: 12px;"),
    )


def render_preview_dialog(p):
    dark = p["name"] == "dark"
    return sheet(
        rule("QWidget", "background: transparent;"),
        veil("QWidget#wgtBack", p),
        rule("QWidget#wgtCenter", f"background-color: {p['panel']};", "border-radius: 16px;"),
        title_strip("QWidget#wgtTitle", p),
        rule("QWidget#wgtContent", "background: transparent;"),
        rule("QLabel", font(14), f"color: {p['text2']};"),
        rule("QLabel#labTitle", font(16), f"color: {p['text']};"),
        window_close("QToolButton#btnClose"),
        rule("QWidget#wgtRender, QWidget#wgtProgress", "background-color: #0C1117;", "border-radius: 8px;")
        if dark else "",
    )


def _bubble_panel(sel, p):
    """The pop-up's panel: the bubble that its base paints (with the arrow) shows through."""
    return rule(sel, "background: transparent;", "border-radius: 16px;")


def user_detail_widget(p):
    return sheet(
        rule("QWidget", "background: transparent;"),
        _bubble_panel("QWidget#wgtBack", p),
        rule("QWidget#wgtBottom", f"border-top: 1px solid {p['line']};"),
        rule("QLabel", font(12), f"color: {p['muted']};"),
        rule("QLabel#labNickname", font(16), f"color: {p['text']};"),
        rule("QLabel#labBalance", font(24, "semibold"), "color: #3E8EF7;"),
        rule("QLabel#labTicketRecharge, QLabel#labTicketRender, QLabel#labWeb", font(16, "semibold"),
             f"color: {p['text']};"),
        rule("QLabel#labVipLevelDesc", font(11), "color: #FFFFFF;"),
        primary_button("QToolButton#btnRecharge", p, 16),
        rule("QToolButton#btnTicketRecharge", "border: none;", "image: url(:/images/icon_ticket_recharge.png);"),
        rule("QToolButton#btnTicketRender", "border: none;", "image: url(:/images/icon_ticket_render.png);"),
        rule("QToolButton#btnWeb", "border: none;", "image: url(:/images/icon_vtl_web.png);"),
        rule("QToolButton#btnTicketRecharge:hover, QToolButton#btnTicketRender:hover, QToolButton#btnWeb:hover",
             "padding-top: 2px;"),
        rule("QLabel#labModifyPasswd", "image: url(:/images/modify_password.png);"),
        rule("QLabel#labLogOut", "image: url(:/images/menu_exit.png);"),
        rule("QPushButton#btnModifyPasswd, QPushButton#btnLogOut", "border: none;", "background: transparent;",
             "text-align: left;", "padding-left: 8px;", font(14), f"color: {p['text2']};"),
        rule("QPushButton#btnModifyPasswd:hover, QPushButton#btnLogOut:hover", f"color: {p['accent']};"),
    )


def customer_widget(p):
    return sheet(
        rule("QWidget", "background: transparent;"),
        _bubble_panel("QWidget#wgtBack", p),
        title_strip("QWidget#wgtTitle", p),
        rule("QLabel", font(12), f"color: {p['muted']};"),
        rule("QLabel#labTitle", font(16), f"color: {p['title']};"),
        rule("QLabel#labCustomer, QLabel#labCopyQQ, QLabel#labWorkTime", font(14), f"color: {p['text']};"),
        rule("QToolButton#btnCustomerQQ", "border: 1px solid #FD727A;", "border-radius: 16px;",
             "background: transparent;", "color: #FD727A;", font(13)),
        rule("QToolButton#btnCustomerQQ:hover", f"background-color: {p['red_light']};"),
        # A 40 x 20 pill: no padding, so the text keeps clear of its outline.
        outline_button("QToolButton#btnCopyQQ", p, 10, 11),
        rule("QToolButton#btnCopyQQ", "padding: 0px;"),
    )


def may_arrears_widget(p):
    return sheet(
        rule("QWidget", "background: transparent;"),
        _bubble_panel("QWidget#wgtBackground", p),
        rule("QLabel#lab", font(15), f"color: {p['text']};"),
        rule("QLabel#labSub", font(13), f"color: {p['text2']};"),
        primary_button("QToolButton#btnRecharge", p, 16),
        danger_button("QToolButton#btnIgnore", p, 16, 14),
    )


def adv_widget(p):
    return sheet(
        rule("QWidget", "background: transparent;"),
        veil("QWidget#wgtBack", p),
        rule("QToolButton", "border: none;", "background: transparent;"),
        picture_button("QToolButton#btnClose", "adv_btn_close"),
        picture_button("QToolButton#btnLast", "adv_btn_last"),
        picture_button("QToolButton#btnNext", "adv_btn_next"),
        rule("QToolButton#btnClose:hover, QToolButton#btnLast:hover, QToolButton#btnNext:hover", "padding: 1px;"),
        rule("QWidget#wgtPic", "border-radius: 20px;"),
        rule("QWidget#wgtBtnGroup QRadioButton", "spacing: 0;", "background: transparent;"),
        indicator_images("QWidget#wgtBtnGroup QRadioButton", "url(:/images/adv_dot.png)",
                         "url(:/images/adv_dot_checked.png)", "url(:/images/adv_dot_checked.png)", 12),
    )


def horn_widget(p):
    return sheet(
        rule("QWidget", "background: transparent;"),
        rule("QLabel#labIconHorn", "image: url(:/images/icon_msg_horn.png);"),
        rule("QPushButton#btnHornMsg", "border: none;", "background: transparent;", "text-align: left;",
             "padding-left: 6px;", font(12), f"color: {p['text2']};"),
        rule("QPushButton#btnHornMsg:hover", f"color: {p['accent']};"),
    )
