/*
 * Paints a diagonal gradient row by row, lays an optional progress bar over its bottom rows and
 * encodes the result as PNG in memory.
 */
#include "picture_maker.h"

#include <QBuffer>
#include <QColor>
#include <QImage>

namespace render_standin {

QByteArray PictureMaker::png(const QString& name, QSize size, int progressPercent)
{
    if (size.width() <= 0 || size.height() <= 0)
        size = QSize(640, 360);
    // Scales by integer division: 880x550 becomes 480x300. A very flat size such as 4000x2 would
    // come to 0 rows, so at least one is kept.
    if (size.width() > 480)
        size = QSize(480, qMax(1, size.height() * 480 / size.width()));

    const int hue = int(qHash(name) % 360);
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            // Brightness runs from 80 at the top left to 229 at the bottom right, within the 255
            // that fromHsv accepts.
            const int value = 80 + 150 * (x + y) / (size.width() + size.height());
            line[x] = QColor::fromHsv(hue, 160, value).rgb();
        }
    }
    // A negative progress, the default, means no bar; 50 on a picture 480 wide fills 240 columns.
    if (progressPercent >= 0) {
        const int filled = size.width() * qBound(0, progressPercent, 100) / 100;
        const int barTop = size.height() - qMax(4, size.height() / 12);
        for (int y = barTop; y < size.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < size.width(); ++x)
                line[x] = x < filled ? qRgb(60, 200, 90) : qRgb(40, 40, 40);
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace render_standin
