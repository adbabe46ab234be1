/*
 * Draws the empty-state card from back to front: rounded background, picture, then the two text
 * lines. The positions come from the widget's current size and the picture's own size on each
 * call, so nothing is kept between paints.
 */
#include "empty_picture_painter.h"

#include "params.h"
#include "style_settings.h"
#include "utils.h"

#include <QPainter>
#include <QPixmap>
#include <QWidget>

namespace {

const char* const FontFamily = "Alibaba PuHuiTi 2.0 55 Regular";

void drawLine(QPainter& painter, int top, int width, int pixelSize, const QString& colour, const QString& text)
{
    QFont font = painter.font();
    font.setFamily(FontFamily);
    font.setPixelSize(pixelSize);
    painter.setFont(font);
    painter.setPen(QColor(colour));
    painter.drawText(QRect(0, top, width, 20), Qt::AlignCenter, text);
}

} // namespace

void EmptyPicturePainter::paint(QWidget* widget, const Look& look)
{
    const bool dark = StyleSettings::skin() == params::Skin_Dark;
    QPainter painter(widget);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(dark ? "#232730" : "#FFFFFF"));
    painter.drawRoundedRect(QRect(0, 0, widget->width(), widget->height()), 20, 20);

    QString path = look.picture;
    // For example, ":/images/no_task_background.png" becomes
    // ":/images/no_task_background_dark.png"; a picture used here needs both resources.
    if (dark)
        path.replace(".png", "_dark.png");
    const QPixmap picture(path);
    const QRect area(0, look.pictureTop, widget->width(), widget->height() - look.pictureTop);
    const QRect target = Utils::getCenterRectBySize(area, picture.width(), picture.height());
    painter.drawPixmap(target.topLeft(), picture);

    // Each band starts on the last row of what stands above it.
    const int titleTop = target.bottom();
    drawLine(painter, titleTop, widget->width(), 16, dark ? "#A3ABC0" : "#62708C", look.title);
    // The title band ends at titleTop + 19, its last row. With a lineGap of 5 the hint starts at
    // titleTop + 24; with 0 the bands share one row.
    drawLine(painter, titleTop + 19 + look.lineGap, widget->width(), 14, dark ? "#62708C" : "#A3ABC0", look.hint);
}
