/*
 * Turns a request into the program's argument list and back, and fixes which pixel formats and row
 * lengths an answer may have.
 */
#include "picture_wire.h"

namespace PictureWire {

// The order is the contract with parse(), which reads by position; a change here needs the same
// change there.
QStringList arguments(const Request& request)
{
    return { QString::fromLatin1(request.format), QString::number(request.bodyBytes),
        QString::number(request.size.width()), QString::number(request.size.height()),
        request.smooth ? QStringLiteral("smooth") : QStringLiteral("fast"), QString::number(request.allowance),
        QString::number(request.parent) };
}

// Needs all seven arguments, numbers that convert, a size above zero both ways and one of the two
// scaling words. An empty body passes. The request is filled in along the way, so it is valid only
// when this returns true.
bool parse(const QStringList& arguments, Request& request)
{
    if (arguments.size() != 7)
        return false;
    bool ok[5] = {};
    request.format = arguments[0].toLatin1();
    request.bodyBytes = arguments[1].toLongLong(&ok[0]);
    request.size = QSize(arguments[2].toInt(&ok[1]), arguments[3].toInt(&ok[2]));
    request.smooth = arguments[4] == QLatin1String("smooth");
    request.allowance = arguments[5].toLongLong(&ok[3]);
    request.parent = arguments[6].toLongLong(&ok[4]);
    return ok[0] && ok[1] && ok[2] && ok[3] && ok[4] && request.bodyBytes >= 0 && !request.size.isEmpty()
        && request.allowance > 0 && request.parent > 0 && (request.smooth || arguments[4] == QLatin1String("fast"));
}

bool travels(QImage::Format format)
{
    switch (format) {
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
    case QImage::Format_Grayscale8:
    case QImage::Format_RGB888:
        return true;
    default:
        return false;
    }
}

qint64 rowBytes(int width, QImage::Format format)
{
    // Rows are padded to 4 bytes: 5 pixels at 24 bits are 120 bits, giving 16 bytes. The 64-bit
    // product keeps a huge width from overflowing.
    const qint64 bits = qint64(width) * QImage::toPixelFormat(format).bitsPerPixel();
    return (bits + 31) / 32 * 4;
}

} // namespace PictureWire
