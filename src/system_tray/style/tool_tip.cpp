/*
 * Keeps a single tip window that the first showText creates and later ones reuse. Each call sizes
 * the tip to its text, places it, stores the text and shows it; painting then lays the text over
 * the base class's bubble. Measuring and painting share one font, so the width fits what is drawn.
 */
#include "tool_tip.h"

#include "skin_palette.h"

#include <QCursor>
#include <QFontMetrics>
#include <QPainter>

ToolTip* ToolTip::_instance = nullptr;

namespace {
const int kTipHeight = 55;
const int kTextPadding = 40;

QFont tipFont()
{
    QFont font(QStringLiteral("Alibaba PuHuiTi 2.0 55 Regular"));
    font.setPixelSize(14);
    return font;
}
} // namespace

ToolTip::ToolTip()
    : ToolWidget(nullptr, 8)
{
    // Popup plus Dialog is a tool window: it neither grabs the mouse nor
    // closes on a click elsewhere.
    setWindowFlags(windowFlags() | Qt::Dialog);
}

ToolTip::~ToolTip() = default;

QSize ToolTip::sizeForText(const QString& text)
{
    return QSize(QFontMetrics(tipFont()).horizontalAdvance(text) + kTextPadding, kTipHeight);
}

ToolTip* ToolTip::tipFor(const QString& text)
{
    if (!_instance)
        _instance = new ToolTip;
    // Resized before it is returned, because both callers centre the tip by its width.
    _instance->resize(sizeForText(text));
    return _instance;
}

void ToolTip::showText(const QString& text)
{
    ToolTip* tip = tipFor(text);
    const QPoint pointer = QCursor::pos();
    tip->move(pointer.x() - tip->width() / 2, pointer.y());
    tip->setText(text);
    tip->show();
}

void ToolTip::showText(QWidget* widget, const QString& text)
{
    ToolTip* tip = tipFor(text);
    const QPoint corner = widget->mapToGlobal(QPoint(0, 0));
    // Centred under the widget: left edge at 200, widget 80 wide, tip 140 wide gives 200 + 40 - 70
    // = 170.
    tip->move(corner.x() + widget->width() / 2 - tip->width() / 2, corner.y() + widget->height());
    tip->setText(text);
    tip->show();
}

void ToolTip::hide()
{
    if (_instance)
        _instance->close();
}

void ToolTip::setText(const QString& text)
{
    this->text = text;
    update();
}

void ToolTip::paintEvent(QPaintEvent* e)
{
    ToolWidget::paintEvent(e);
    QPainter painter(this);
    painter.setFont(tipFont());
    painter.setPen(SkinPalette::current().tipText);
    // Skipping the top 10 pixels centres the text in the lower 45, clear of the arrow.
    painter.drawText(QRect(0, 10, width(), height() - 10), Qt::AlignCenter, text);
}
