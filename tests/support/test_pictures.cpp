#include "test_pictures.h"

#include <QBuffer>
#include <QColor>
#include <QFile>
#include <QImage>
#include <QImageWriter>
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
QByteArray pngStart(int width, int height, int bitDepth, int colourType)
{
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    QByteArray header(13, '\0');
    qToBigEndian<quint32>(quint32(width), header.data());
    qToBigEndian<quint32>(quint32(height), header.data() + 4);
    header[8] = char(bitDepth);
    header[9] = char(colourType);
    chunk(png, "IHDR", header);
    if (colourType == 3)
        chunk(png, "PLTE", QByteArray("\x40\x80\xc0", 3));
    return png;
}

int samplesPerPixel(int colourType)
{
    switch (colourType) {
    case 2:
        return 3;
    case 4:
        return 2;
    case 6:
        return 4;
    default:
        return 1;
    }
}

QByteArray encoded(const QImage& image, const char* format, bool progressive = false)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setProgressiveScanWrite(progressive);
    writer.write(image);
    return bytes;
}

QImage gradient(int width, int height, QImage::Format format)
{
    QImage image(width, height, format);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixelColor(x, y, QColor(x * 255 / width, y * 255 / height, 128, 200));
    return image;
}

} // namespace

QByteArray pngHeader(int width, int height, int bitDepth, int colourType)
{
    // Readers take the header as read once the picture data begins.
    QByteArray png = pngStart(width, height, bitDepth, colourType);
    chunk(png, "IDAT", QByteArray());
    chunk(png, "IEND", QByteArray());
    return png;
}

QByteArray png16(int width, int height)
{
    return encoded(gradient(width, height, QImage::Format_RGBA64), "png");
}

QByteArray baselineJpeg(int width, int height)
{
    return encoded(gradient(width, height, QImage::Format_RGB32), "jpeg");
}

QByteArray progressiveJpeg(int width, int height, bool colour, int extraScans)
{
    QImage image(width, height, colour ? QImage::Format_RGB32 : QImage::Format_Grayscale8);
    if (colour)
        image = gradient(width, height, QImage::Format_RGB32);
    else
        image.fill(Qt::gray);
    const QByteArray jpeg = encoded(image, "jpeg", true);
    // The last scan runs from the last SOS marker to EOI, the file's last two
    // bytes: entropy-coded data holds no 0xFF 0xDA.
    const int lastScan = jpeg.lastIndexOf("\xff\xda");
    const QByteArray scan = jpeg.mid(lastScan, jpeg.size() - 2 - lastScan);
    QByteArray out = jpeg.left(jpeg.size() - 2);
    out.reserve(out.size() + scan.size() * extraScans + 2);
    for (int i = 0; i < extraScans; ++i)
        out += scan;
    return out + jpeg.right(2);
}

QByteArray blankPng(int width, int height, int bitDepth, int colourType)
{
    QByteArray png = pngStart(width, height, bitDepth, colourType);

    // Each row: filter byte 0 and zero for every sample.
    std::vector<Bytef> row(size_t(width) * samplesPerPixel(colourType) * bitDepth / 8 + 1, 0);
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
