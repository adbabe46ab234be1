#include "test_pictures.h"

#include <QFile>
#include <QString>
#include <QtEndian>

#include <zlib.h>

#include <vector>

namespace TestPictures {

namespace {

void chunk(QByteArray& png, const char* type, const QByteArray& data)
{
    char length[4];
    qToBigEndian<quint32>(quint32(data.size()), length);
    png.append(length, 4);
    const QByteArray body = QByteArray(type, 4) + data;
    png.append(body);
    char crc[4];
    qToBigEndian<quint32>(
        quint32(crc32(0, reinterpret_cast<const Bytef*>(body.constData()), uInt(body.size()))), crc);
    png.append(crc, 4);
}

qint64 statusKb(const QByteArray& key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(key + ':'))
            return line.mid(key.size() + 1).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// The chunks before the picture data.
QByteArray pngStart(int width, int height)
{
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    QByteArray header(13, '\0');
    qToBigEndian<quint32>(quint32(width), header.data());
    qToBigEndian<quint32>(quint32(height), header.data() + 4);
    header[8] = 8; // bit depth
    header[9] = 3; // palette colours: one byte a pixel
    chunk(png, "IHDR", header);
    chunk(png, "PLTE", QByteArray("\x40\x80\xc0", 3));
    return png;
}

} // namespace

QByteArray pngHeader(int width, int height)
{
    // Readers take the header as read once the picture data begins.
    QByteArray png = pngStart(width, height);
    chunk(png, "IDAT", QByteArray());
    chunk(png, "IEND", QByteArray());
    return png;
}

QByteArray blankPng(int width, int height)
{
    QByteArray png = pngStart(width, height);

    // Each row: filter byte 0 and the palette index 0 for every pixel.
    std::vector<Bytef> row(size_t(width) + 1, 0);
    std::vector<Bytef> out(64 * 1024);
    QByteArray data;
    z_stream stream {};
    deflateInit(&stream, Z_BEST_SPEED);
    for (int y = 0; y < height; ++y) {
        stream.next_in = row.data();
        stream.avail_in = uInt(row.size());
        const int flush = y + 1 == height ? Z_FINISH : Z_NO_FLUSH;
        do {
            stream.next_out = out.data();
            stream.avail_out = uInt(out.size());
            deflate(&stream, flush);
            data.append(reinterpret_cast<const char*>(out.data()), int(out.size() - stream.avail_out));
        } while (stream.avail_out == 0);
    }
    deflateEnd(&stream);
    chunk(png, "IDAT", data);
    chunk(png, "IEND", QByteArray());
    return png;
}

QByteArray chainedUseSvg(int uses, int side)
{
    QByteArray svg = QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" "
                                    "xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"%1\" height=\"%1\">"
                                    "<defs><rect id=\"u0\" width=\"1\" height=\"1\"/>")
                         .arg(side)
                         .toLatin1();
    svg.reserve(svg.size() + uses * 40 + 64);
    for (int i = 1; i <= uses; ++i)
        svg += "<use id=\"u" + QByteArray::number(i) + "\" xlink:href=\"#u" + QByteArray::number(i - 1) + "\"/>";
    svg += "</defs><use xlink:href=\"#u" + QByteArray::number(uses) + "\"/></svg>";
    return svg;
}

QByteArray icoAround(const QByteArray& png, int side)
{
    // ICONDIR (reserved, type 1 = icon, one entry), then the 16-byte entry:
    // width, height (one byte each), colours, reserved, planes, bits a pixel,
    // the picture's size and its offset (22, right after the entry).
    QByteArray ico(22, '\0');
    qToLittleEndian<quint16>(1, ico.data() + 2);
    qToLittleEndian<quint16>(1, ico.data() + 4);
    ico[6] = char(side);
    ico[7] = char(side);
    qToLittleEndian<quint16>(1, ico.data() + 10);
    qToLittleEndian<quint16>(32, ico.data() + 12);
    qToLittleEndian<quint32>(quint32(png.size()), ico.data() + 14);
    qToLittleEndian<quint32>(22, ico.data() + 18);
    return ico + png;
}

qint64 residentKb()
{
    return statusKb("VmRSS");
}

qint64 peakResidentKb()
{
    return statusKb("VmHWM");
}

void resetPeak()
{
    // "5" resets the peak resident size (Linux 4.0 and later).
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

} // namespace TestPictures
