/*
 * Cuts a PNG held in memory down to the chunks its pixels need, and checks how much its picture
 * data inflates to. read steps from chunk to chunk by their length fields and records the kept
 * ones as spans that point into the caller's bytes, so those bytes must stay in place as long as
 * the layout is used. dataWithinImage walks the same spans again, relying on the lengths read has
 * checked, and compares the inflated size with imageDataBytes; it therefore has to come after a
 * read that succeeded.
 */
#include "png_layout.h"

#include <QtEndian>

#include <zlib.h>

#include <array>
#include <cstring>
#include <utility>

namespace {

const QByteArray kSignature("\x89PNG\r\n\x1a\n", 8);

// Only the pairs that the PNG standard lists pass. As read refuses the others, samplesPerPixel
// gives no 0 for a layout marked valid.
bool validDepth(int colourType, int bitDepth)
{
    switch (colourType) {
    case 0:
        return bitDepth == 1 || bitDepth == 2 || bitDepth == 4 || bitDepth == 8 || bitDepth == 16;
    case 3:
        return bitDepth == 1 || bitDepth == 2 || bitDepth == 4 || bitDepth == 8;
    case 2:
    case 4:
    case 6:
        return bitDepth == 8 || bitDepth == 16;
    default:
        return false;
    }
}

bool keptChunk(const QByteArray& type)
{
    return type == "IHDR" || type == "PLTE" || type == "tRNS" || type == "IDAT" || type == "IEND";
}

// A chunk's type for a message: its four letters, or their bytes in hex.
QString typeName(const QByteArray& type)
{
    for (char c : type)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
            return QString::fromLatin1(type.toHex());
    return QString::fromLatin1(type);
}

PngLayout refused(const QString& error)
{
    PngLayout layout;
    layout.error = error;
    return layout;
}

} // namespace

int PngLayout::samplesPerPixel(int colourType)
{
    // Grey, -, RGB, palette, grey + alpha, -, RGBA.
    switch (colourType) {
    case 0:
    case 3:
        return 1;
    case 2:
        return 3;
    case 4:
        return 2;
    case 6:
        return 4;
    default:
        return 0;
    }
}

qint64 PngLayout::imageDataBytes() const
{
    // A row is rounded up to whole bytes and has one filter byte before it: 5 columns of 1-bit
    // grey take 1 + (5 + 7) / 8 = 2 bytes, so 3 such rows take 6.
    const qint64 bitsPerPixel = qint64(bitDepth) * samplesPerPixel(colourType);
    const auto passBytes = [bitsPerPixel](qint64 columns, qint64 rows) {
        return columns > 0 && rows > 0 ? rows * (1 + (columns * bitsPerPixel + 7) / 8) : 0;
    };
    if (!interlaced)
        return passBytes(width, height);
    // Adam7: the first column and row of each pass and its steps.
    static const std::array<std::array<int, 4>, 7> passes { { { 0, 0, 8, 8 }, { 4, 0, 8, 8 }, { 0, 4, 4, 8 },
        { 2, 0, 4, 4 }, { 0, 2, 2, 4 }, { 1, 0, 2, 2 }, { 0, 1, 1, 2 } } };
    // Columns and rows of a pass are rounded up: at width 5 the pass that starts at column 1 with
    // step 2 has (5 - 1 + 2 - 1) / 2 = 2 columns. A pass that starts beyond the picture has none,
    // and passBytes then counts no filter bytes for it.
    qint64 bytes = 0;
    for (const auto& pass : passes)
        bytes += passBytes(
            (qint64(width) - pass[0] + pass[2] - 1) / pass[2], (qint64(height) - pass[1] + pass[3] - 1) / pass[3]);
    return bytes;
}

bool PngLayout::dataWithinImage(QString& reason) const
{
    z_stream stream {};
    if (inflateInit(&stream) != Z_OK) {
        reason = QStringLiteral("PNG data not checked");
        return false;
    }
    const qint64 limit = imageDataBytes();
    qint64 inflated = 0;
    std::array<Bytef, 64 * 1024> out;
    int status = Z_OK;
    // The IDAT chunks in order: the data of each follows its length and type.
    // Each span holds whole chunks, the first one the signature before them.
    for (int i = 0; i < kept.spans().size(); ++i) {
        const ByteSpans::Span& span = kept.spans().at(i);
        qint64 pos = i == 0 ? kSignature.size() : 0;
        // One zlib stream runs across the IDAT chunks, so stream and status carry over from chunk
        // to chunk and from span to span. A status other than Z_OK, the stream's end included,
        // stops the walk, and so does the first output past the limit, which keeps the work to one
        // buffer beyond it.
        while (status == Z_OK && inflated <= limit && pos + 12 <= span.size) {
            const quint32 length = qFromBigEndian<quint32>(span.data + pos);
            if (std::memcmp(span.data + pos + 4, "IDAT", 4) == 0) {
                stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(span.data + pos + 8));
                stream.avail_in = length;
                while (status == Z_OK && stream.avail_in > 0 && inflated <= limit) {
                    stream.next_out = out.data();
                    stream.avail_out = uInt(out.size());
                    status = inflate(&stream, Z_NO_FLUSH);
                    inflated += qint64(out.size() - stream.avail_out);
                    if (status == Z_BUF_ERROR && stream.avail_out > 0)
                        status = Z_OK; // needs the next chunk
                }
            }
            pos += 12 + qint64(length);
        }
    }
    inflateEnd(&stream);
    if (inflated > limit) {
        reason = QStringLiteral("PNG data longer than its picture of %1 x %2").arg(width).arg(height);
        return false;
    }
    // Data that ends short or does not inflate is the reader's to refuse.
    return true;
}

PngLayout PngLayout::read(const QByteArray& png, const WalkProgress::Report& passed)
{
    if (!png.startsWith(kSignature))
        return refused(QStringLiteral("not a PNG"));
    PngLayout layout;
    WalkProgress progress(passed);
    layout.kept.append(png.constData(), kSignature.size());
    bool idat = false;
    bool palette = false;
    bool transparency = false;
    qint64 pos = kSignature.size();
    while (pos < png.size()) {
        progress.at(pos);
        // Length, type and CRC take 12 bytes. This test comes first so that the subtraction in the
        // length test below cannot go negative and wrap to a huge quint32.
        if (pos + 12 > png.size())
            return refused(QStringLiteral("PNG chunk cut short"));
        const quint32 length = qFromBigEndian<quint32>(png.constData() + pos);
        const QByteArray type = png.mid(int(pos) + 4, 4);
        if (length > quint32(png.size() - pos - 12))
            return refused(QStringLiteral("PNG chunk %1 longer than the file").arg(typeName(type)));
        const bool first = pos == kSignature.size();
        // Refuses both a file that opens with another chunk and a second IHDR further on.
        if (first != (type == "IHDR"))
            return refused(QStringLiteral("PNG header chunk not first"));
        if (first) {
            if (length != 13)
                return refused(QStringLiteral("PNG header chunk of %1 bytes").arg(length));
            const char* header = png.constData() + pos + 8;
            // Capped before the cast, since a width of 0x80000000 would turn negative as an int.
            layout.width = int(qMin<quint32>(qFromBigEndian<quint32>(header), 0x7fffffff));
            layout.height = int(qMin<quint32>(qFromBigEndian<quint32>(header + 4), 0x7fffffff));
            layout.bitDepth = quint8(header[8]);
            layout.colourType = quint8(header[9]);
            layout.interlaced = header[12] != 0;
            if (layout.width == 0 || layout.height == 0 || !validDepth(layout.colourType, layout.bitDepth))
                return refused(QStringLiteral("PNG header not valid"));
        }
        // A PNG has one palette and one transparency at most; the reader warns
        // of each repeat, and a flood of them is many MB of warnings.
        bool repeated = false;
        if (type == "PLTE")
            repeated = std::exchange(palette, true);
        if (type == "tRNS")
            repeated = std::exchange(transparency, true);
        if (keptChunk(type) && !repeated)
            layout.kept.append(png.constData() + pos, 12 + qint64(length));
        idat = idat || type == "IDAT";
        pos += 12 + qint64(length);
        // Tested after the chunk is kept, so IEND is part of the result and bytes behind it are
        // not read.
        if (type == "IEND")
            break;
    }
    if (!idat)
        return refused(QStringLiteral("PNG without picture data"));
    layout.valid = true;
    return layout;
}
