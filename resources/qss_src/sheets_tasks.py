"""Sheets of the task views: lists, rows, tables, details."""
from palette import font, image
from rules import *


def list_widget(p):
    return sheet(
        rule("QWidget#ListWidget", "background: transparent;"),
        rule("QListWidget#listWidget", "border: none;", "background: transparent;", "outline: none;"),
        rule("QListWidget#listWidget::item", "border: none;", "background: transparent;"),
        rule("QListWidget#listWidget::item:selected, QListWidget#listWidget::item:hover", "background: transparent;"),
        rule("QWidget#wgtPageSwitch", "background: transparent;"),
        rule("QWidget#wgtPageSwitch QWidget#widget", "background: transparent;"),
        page_bar(p, "QWidget#wgtPageSwitch"),
        scroll_bars(p, "QListWidget#listWidget"),
    )


def _row(p, icons):
    """The common look of the task rows of the under-way and completed lists."""
    blocks = [
        rule("QWidget", "background: transparent;"),
        rule("QWidget#wgtBack", f"background-color: {p['accent']};", "border-radius: 16px;"),
        # Opaque even in the fresh skin: the accent strip of wgtBack lies under the card.
        rule("QWidget#wgtCenter", f"background-color: {p['row_card']};", "border-radius: 16px;"),
        rule("QLabel", font(12), f"color: {p['muted']};"),
        rule("QLabel#labCgFileName", font(16), f"color: {p['text']};"),
        rule("QLabel#labCameraName", font(13), f"color: {p['text2']};"),
        rule("QLabel#labStatusText", font(16), f"color: {p['text']};"),
        rule("QLabel#labStatus", font(12), "color: #FFFFFF;"),
        rule("QProgressBar#progressBar", "border: none;", "border-radius: 2px;", "background-color: #E9EDEF;"
             if p["name"] != "dark" else "background-color: #3A3F52;", "max-height: 4px;"),
        rule("QProgressBar#progressBar::chunk", "border-radius: 2px;",
             "background-color: qlineargradient(x1: 0, y1: 0, x2: 1, y2: 0, stop: 0 #4390F4, stop: 1 #4BBDFD);"),
    ]
    for button, picture in icons:
        blocks.append(rule(f"QToolButton#{button}", "border: none;", "background: transparent;",
                           f"image: {image(picture, p)};"))
        blocks.append(rule(f"QToolButton#{button}:hover", f"image: url(:/images/{picture}_hover.png);"))
    return sheet(*blocks)


OPERATORS = [("btnDetail", "operator_detail"), ("btnCopyOrder", "operator_copy_order"), ("btnMore", "operator_more")]


def underway_task_widget(p):
    return sheet(
        _row(p, OPERATORS),
        rule("QLabel#labCost", font(20, "semibold"), f"color: {p['accent']};"),
        rule("QLabel#labStartTime, QLabel#labStatusDesc, QLabel#labCostDesc", font(12), f"color: {p['muted']};"),
        rule("QLabel#labProgressDesc, QLabel#labProgressVal", font(12), f"color: {p['text2']};"),
        outline_button("QToolButton#btnPreview", p, 16),
        outline_button("QToolButton#btnShowError", p, 16, colour=p["red"], hover="#FF8F95"),
    )


def completed_task_widget(p):
    return sheet(
        _row(p, OPERATORS),
        rule("QLabel#labCost", font(20, "semibold"), f"color: {p['green']};"),
        rule("QLabel#labRealCost", font(20, "semibold"), f"color: {p['accent']};"),
        rule("QLabel#labRenderTime, QLabel#labStatusDesc", font(12), f"color: {p['muted']};"),
        rule("QLabel#labProgressType, QLabel#labProgress", font(12), f"color: {p['text2']};"),
        outline_button("QToolButton#btnDownload", p, 16),
        # Five characters in a 76 px pill: a size smaller and no padding keep them inside.
        outline_button("QToolButton#btnOpenDir", p, 16, 12),
        rule("QToolButton#btnOpenDir", "padding: 0px;"),
    )


def _view_title(p, batch_buttons):
    dark = p["name"] == "dark"
    blocks = [
        rule("QWidget", "background: transparent;"),
        rule("QLabel#labSearchIcon", f"background-color: {p['card']};", "border-top-left-radius: 18px;",
             "border-bottom-left-radius: 18px;", f"image: {image('search_icon', p if dark else None)};"),
        rule("QLineEdit#lineEditSearch", "border: none;", f"background-color: {p['card']};",
             "border-top-right-radius: 18px;", "border-bottom-right-radius: 18px;", f"color: {p['text']};",
             "padding-right: 12px;", f"selection-background-color: {p['accent']};", "selection-color: #FFFFFF;",
             font(14)),
        # The arrow as a background picture, so that the button's size counts it.
        rule("QPushButton#btnBack", "border: none;", "background-color: transparent;",
             "background-image: url(:/images/back_arrow.png);", "background-repeat: no-repeat;",
             "background-position: left center;", "padding-left: 22px;", "padding-right: 4px;",
             f"color: {p['accent']};", font(14)),
        rule("QPushButton#btnBack:hover", f"color: {p['accent_hover']};"),
    ]
    for button in batch_buttons:
        if button == "btnClearAll":
            blocks.append(danger_button(f"QToolButton#{button}", p, 14, 13))
        else:
            blocks.append(rule(f"QToolButton#{button}", "border: none;", "border-radius: 14px;",
                               f"background-color: {p['card']};", f"color: {p['accent']};", font(13)))
            blocks.append(rule(f"QToolButton#{button}:hover", f"background-color: {p['accent']};", "color: #FFFFFF;"))
            blocks.append(rule(f"QToolButton#{button}:pressed", f"background-color: {p['accent_pressed']};",
                               "color: #FFFFFF;"))
    mode = "_dark" if dark else ""
    for button, picture in (("btnShowList", "show_list"), ("btnShowTable", "show_table")):
        blocks.append(rule(f"QRadioButton#{button}", "spacing: 0;", "background: transparent;"))
        blocks.append(indicator_images(f"QRadioButton#{button}", f"url(:/images/{picture}{mode}.png)",
                                       f"url(:/images/{picture}{mode}_hover.png)",
                                       f"url(:/images/{picture}{mode}_checked.png)", 24))
    blocks.append(rule("QStackedWidget#stackedWidget", "background: transparent;"))
    return sheet(*blocks)


def underway_widget(p):
    return _view_title(p, ["btnSendEmail"])


def completed_widget(p):
    return _view_title(p, ["btnBatchDown", "btnSendEmail", "btnClearAll"])


def table_widget(p):
    dark = p["name"] == "dark"
    bar = "#232730" if dark else "#FFFFFF"
    return sheet(
        rule("QWidget#TableWidget", "background: transparent;"),
        rule("QWidget#wgtPageSwitch", f"background-color: {bar};", "border-bottom-left-radius: 26px;",
             "border-bottom-right-radius: 26px;"),
        rule("QWidget#wgtPageSwitch QWidget#widget", "background: transparent;"),
        rule("QTableView", "border: none;", "background: transparent;", "gridline-color: transparent;",
             "selection-background-color: transparent;", "outline: none;"),
        rule("QLabel", f"color: {p['text2']};", font(14)),
        rule("QToolButton", "border: none;", "background: transparent;"),
        page_bar(p),
        scroll_bars(p, "QTableView"),
    )


def task_detail_task_widget(p):
    dark = p["name"] == "dark"
    return sheet(
        rule("QWidget", "background: transparent;"),
        rule("QWidget#wgtBack", "background-color: #3E8EF7;", "border-radius: 20px;"),
        rule("QWidget#wgtCenter", f"background-color: {p['row_card']};", "border-radius: 20px;"),
        rule("QLabel#labCgFileName", font(14), f"color: {p['text']};"),
        rule("QLabel#labCameraName", font(12), f"color: {p['muted']};"),
        rule("QLabel#labStatus", font(12), "color: #FFFFFF;"),
        rule("QToolButton#btnMore", "border: none;", "background: transparent;",
             f"image: url(:/images/operator_more{'_dark' if dark else ''}.png);"),
        rule("QToolButton#btnMore:hover", "image: url(:/images/operator_more_hover.png);"),
    )


DETAIL_VALUES = ["labOrder", "labCpuCoreNumber", "labRenderTime", "labCharging", "labVipChargeDesc", "labTicketInfo",
                 "labTicketOffset", "labSavePath", "labRenderType", "labFileSize", "labOutputPictureSize",
                 "labColorChannel", "labAO", "labVrmapSize", "labCrPassLimit", "labCrNoise", "labCrTimeLimit"]

DETAIL_CAPTIONS = ["labOrderTxt", "label_8", "label", "label_2", "label_3", "labCostTxt_3", "label_7", "label_5",
                   "label_6", "label_4", "label_18", "label_9", "label_10", "label_11", "label_12", "label_13",
                   "label_15", "label_14", "label_16", "label_17"]


def task_detail_widget(p):
    return sheet(
        rule("QWidget", "background: transparent;", font(14), f"color: {p['text2']};"),
        rule("QWidget#wgtContent", f"background-color: {p['card']};", "border-radius: 20px;"),
        title_strip("QWidget#wgtContentTitle", p),
        rule("QLabel#labCgFileName", font(18), f"color: {p['text']};"),
        rule(",\n".join(f"QLabel#{name}" for name in DETAIL_VALUES), f"color: {p['text']};"),
        # Every caption is as wide as the widest, four characters of 14 px
        # ("AO通道" is narrower), so that the values stand in one column.
        rule(",\n".join(f"QWidget#wgtContentContent QLabel#{name}" for name in DETAIL_CAPTIONS), "min-width: 56px;"),
        rule("QLabel#labCost", font(16, "semibold"), f"color: {p['green']};"),
        rule("QLabel#labRealCost", font(16, "semibold"), f"color: {p['accent']};"),
        rule("QLabel#labRealCostDesc", font(12), f"color: {p['muted']};"),
        outline_button("QWidget#wgtContent QToolButton", p, 4, 12),
        rule("QWidget#wgtContent QToolButton", "padding: 0 8px;"),
        rule("QSplitter::handle", "background: transparent;"),
        rule("QListWidget", "border: none;", "background: transparent;", "outline: none;"),
        rule("QListWidget::item, QListWidget::item:selected, QListWidget::item:hover", "background: transparent;"),
        page_bar(p, "QWidget#wgtPageSwitch"),
        scroll_bars(p),
    )
