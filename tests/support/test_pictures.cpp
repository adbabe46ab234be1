/*
 * Builds picture files in memory for tests (PNG, JPEG, GIF, ICO and SVG), from plain gradients to
 * files that are small but costly to decode, and reads this process's resident memory. Some
 * pictures come from the encoders of Qt, libpng and libjpeg; others are put together byte by byte,
 * with lengths, offsets and check values worked out here. Hand-made PNGs grow chunk by chunk from
 * a common start, and chunks added later find their place by the IDAT type or the fixed size of
 * IEND. Pixels come from formulas and a noise source with a fixed start, so equal arguments draw
 * equal pixels. To measure a piece of work, call resetPeak before it and peakResidentKb after it.
 */
#include "test_pictures.h"

#include "png_layout.h"

#include <QBuffer>
#include <QColor>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QString>
#include <QtEndian>

#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
// libjpeg's header needs size_t and FILE declared before it.
#include <jpeglib.h>
#include <png.h>

#include <array>
#include <vector>

namespace TestPictures {

namespace {

// Appends one chunk: length, type, data, CRC. The length counts the data alone while the CRC
// covers type and data, so an empty chunk still takes 12 bytes. The type must have four
// characters.
void chunk(QByteArray& png, const char* type, const QByteArray& data)
{
    char length[4];
    qToBigEndian<quint32>(quint32(data.size()), length);
    png.append(length, 4);
    const QByteArray body = QByteArray(type, 4) + data;
    png.append(body);
    char crc[4];
    qToBigEndian<quint32>(quint32(crc32(0, reinterpret_cast<const Bytef*>(body.constData()), uInt(body.size()))), crc);
    png.append(crc, 4);
}

// Takes the number from a line such as "VmRSS:   1234 kB": what follows the colon is trimmed and
// cut at the first space, giving 1234. Returns -1 when the file can't be opened or has no such
// line.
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
QByteArray pngStart(int width, int height, int bitDepth, int colourType, bool interlaced = false)
{
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    // Width, height, bit depth, colour type, then compression, filter and interlace method. Bytes
    // 10 and 11 stay 0, the one value PNG defines for each.
    QByteArray header(13, '\0');
    qToBigEndian<quint32>(quint32(width), header.data());
    qToBigEndian<quint32>(quint32(height), header.data() + 4);
    header[8] = char(bitDepth);
    header[9] = char(colourType);
    header[12] = char(interlaced ? 1 : 0);
    chunk(png, "IHDR", header);
    // A palette picture must have its PLTE before the data. One entry is enough here, as the
    // pictures built on this start hold only index 0.
    if (colourType == 3)
        chunk(png, "PLTE", QByteArray("\x40\x80\xc0", 3));
    return png;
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

// Red runs with x and green with y, from 0 to just under 255: at width 256 the last column has 255
// * 255 / 256 = 254. The alpha of 200 counts only in formats that have an alpha channel.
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
    // The empty IDAT marks where picture data begins without holding any, so the size and format
    // can be read but no row can be decoded.
    chunk(png, "IDAT", QByteArray());
    chunk(png, "IEND", QByteArray());
    return png;
}

QByteArray frame(int width, int height, Samples samples, const char* type)
{
    // Indexed by the enumerator's value, so the order here must follow the order of Samples.
    const QImage::Format formats[] = { QImage::Format_RGB32, QImage::Format_ARGB32, QImage::Format_RGBX64,
        QImage::Format_RGBA64 };
    const QImage::Format format = formats[int(samples)];
    // Painted with 8 bits a sample and converted afterwards, so the 16-bit formats carry widened
    // 8-bit values and no finer steps.
    QImage image(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        // Alpha runs from 128 on the left to at most 254, so where the format keeps alpha, no
        // pixel is fully opaque or fully clear.
        for (int x = 0; x < width; ++x)
            row[x] = qRgba(x * 255 / width, y * 255 / height, (x + y) & 0xff, 128 + (x * 127 / width));
    }
    return encoded(image.convertToFormat(format), type);
}

QByteArray png16(int width, int height)
{
    // The 64-bit format makes the encoder write 16 bits a sample, alpha included.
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
    // The copy starts at the marker itself, so each repeat is a complete scan with its own header.
    // In a file of 1000 bytes whose last SOS is at 900, it is the 98 bytes from 900 to 997.
    const QByteArray scan = jpeg.mid(lastScan, jpeg.size() - 2 - lastScan);
    QByteArray out = jpeg.left(jpeg.size() - 2);
    out.reserve(out.size() + scan.size() * extraScans + 2);
    for (int i = 0; i < extraScans; ++i)
        out += scan;
    // The two bytes held back, EOI, close the file after the copies; with no extra scans the
    // result equals the encoder's file.
    return out + jpeg.right(2);
}

// Sends rows through one deflate stream, one row at a time, so a huge picture needs memory for a
// single row and the compressed bytes, not for its pixels.
QByteArray blankPng(int width, int height, int bitDepth, int colourType, bool interlaced)
{
    QByteArray png = pngStart(width, height, bitDepth, colourType, interlaced);

    // Each row of each pass: filter byte 0 and zero for every sample.
    struct Pass
    {
        int columns;
        int rows;
    };
    std::vector<Pass> passes;
    if (!interlaced) {
        passes.push_back({ width, height });
    } else {
        // Adam7: first column and row, and steps.
        const int adam7[7][4] = { { 0, 0, 8, 8 }, { 4, 0, 8, 8 }, { 0, 4, 4, 8 }, { 2, 0, 4, 4 }, { 0, 2, 2, 4 },
            { 1, 0, 2, 2 }, { 0, 1, 1, 2 } };
        // Columns and rows of a pass are what is left after its start, divided by its step and
        // rounded up. At width 5 the second pass (start 4, step 8) has (5 - 4 + 7) / 8 = 1 column;
        // at width 4 it has 7 / 8 = 0.
        for (const auto& p : adam7)
            passes.push_back({ (width - p[0] + p[2] - 1) / p[2], (height - p[1] + p[3] - 1) / p[3] });
    }
    std::vector<Bytef> out(64 * 1024);
    QByteArray data;
    z_stream stream {};
    deflateInit(&stream, Z_BEST_SPEED);
    // Runs deflate until it leaves room in the output buffer. A full buffer may mean that more
    // output is waiting, and stopping there would let the next call go on with input while bytes
    // are still owed.
    const auto feed = [&](const std::vector<Bytef>& bytes, int flush) {
        stream.next_in = const_cast<Bytef*>(bytes.data());
        stream.avail_in = uInt(bytes.size());
        do {
            stream.next_out = out.data();
            stream.avail_out = uInt(out.size());
            deflate(&stream, flush);
            data.append(reinterpret_cast<const char*>(out.data()), int(out.size() - stream.avail_out));
        } while (stream.avail_out == 0);
    };
    for (const Pass& pass : passes) {
        // A pass without columns or rows has no bytes in the stream, not even filter bytes.
        if (pass.columns <= 0 || pass.rows <= 0)
            continue;
        // Samples are packed to the bit and the row rounded up to a byte, plus one for the filter:
        // 10 pixels of one 1-bit sample take (10 + 7) / 8 + 1 = 3 bytes. The size_t comes first so
        // that wide rows are not multiplied as int.
        const std::vector<Bytef> row(
            (size_t(pass.columns) * PngLayout::samplesPerPixel(colourType) * bitDepth + 7) / 8 + 1, 0);
        for (int y = 0; y < pass.rows; ++y)
            feed(row, Z_NO_FLUSH);
    }
    // No input is left; this call drains what deflate still holds and writes the last block and
    // the check value.
    feed({}, Z_FINISH);
    deflateEnd(&stream);
    chunk(png, "IDAT", data);
    chunk(png, "IEND", QByteArray());
    return png;
}

// Each use element points at the one before it, so drawing the last means following the whole
// chain down to the rectangle. With uses = 2, u2 leads to u1 and u1 to u0; with 0 the drawn
// element points straight at u0.
QByteArray chainedUseSvg(int uses, int side)
{
    QByteArray svg = QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" "
                                    "xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"%1\" height=\"%1\">"
                                    "<defs><rect id=\"u0\" width=\"1\" height=\"1\"/>")
                         .arg(side)
                         .toLatin1();
    // About 40 bytes a link, an estimate that spares most regrowth; longer numbers just let the
    // array grow.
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
    // The size field is one byte, and 0 in it stands for 256: a side of 256 is cut to 0 here and
    // so still reads correctly. Larger sides can't be expressed.
    ico[6] = char(side);
    ico[7] = char(side);
    qToLittleEndian<quint16>(1, ico.data() + 10);
    qToLittleEndian<quint16>(32, ico.data() + 12);
    qToLittleEndian<quint32>(quint32(png.size()), ico.data() + 14);
    qToLittleEndian<quint32>(22, ico.data() + 18);
    return ico + png;
}

namespace {

QByteArray compressed(const QByteArray& raw)
{
    // The size goes in as the room available and comes back as the bytes written, hence the cut to
    // length below.
    uLongf size = compressBound(uLong(raw.size()));
    QByteArray out(int(size), '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(raw.constData()),
        uLong(raw.size()), Z_BEST_COMPRESSION);
    out.resize(int(size));
    return out;
}

// The PNG's chunks before and from its first IDAT.
QByteArray insertedBeforeData(const QByteArray& png, const QByteArray& chunks)
{
    // The search finds the chunk's type, and the chunk begins four bytes earlier with its length.
    // The PNG must have an IDAT, and the same four letters must not occur in an earlier chunk.
    const int idat = png.indexOf("IDAT") - 4;
    return png.left(idat) + chunks + png.mid(idat);
}

// Deflated bytes of data, ending at a byte boundary with the dictionary
// reset, so that copies of them follow one another in one stream.
QByteArray flushedBlock(const QByteArray& data, bool zlibHeader)
{
    z_stream stream {};
    // Negative window bits give raw deflate without the zlib header. Only the first block of a
    // stream may carry that header, so the blocks joined on after it are made raw.
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, zlibHeader ? 15 : -15, 9, Z_DEFAULT_STRATEGY);
    std::vector<Bytef> out(deflateBound(&stream, uLong(data.size())) + 64);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    stream.avail_in = uInt(data.size());
    stream.next_out = out.data();
    stream.avail_out = uInt(out.size());
    // A full flush ends on a whole byte and forgets earlier data, so the block can be repeated. It
    // is not marked as the last one, so the stream stays open until the caller adds a final block.
    // The buffer's spare room lets one call do it all.
    deflate(&stream, Z_FULL_FLUSH);
    const QByteArray bytes(reinterpret_cast<const char*>(out.data()), int(out.size() - stream.avail_out));
    deflateEnd(&stream);
    return bytes;
}

// A 64 x 64 RGB PNG of zeros whose data stream goes on with extraBytes of
// zeros, written as copies of one deflated mebibyte.
QByteArray png64(const QByteArray& before, qint64 extraBytes)
{
    // 64 rows of a filter byte and 64 pixels of three samples: 64 * 193 = 12352 bytes, all that
    // the header's size calls for. Whatever follows in the stream is surplus.
    const QByteArray rows(64 * (1 + 64 * 3), '\0');
    QByteArray data = flushedBlock(rows, true);
    uLong adler = adler32(adler32(0, nullptr, 0), reinterpret_cast<const Bytef*>(rows.constData()), uInt(rows.size()));
    const QByteArray zeros(1 << 20, '\0');
    const QByteArray zeroBlock = flushedBlock(zeros, false);
    const uLong zerosAdler
        = adler32(adler32(0, nullptr, 0), reinterpret_cast<const Bytef*>(zeros.constData()), uInt(zeros.size()));
    data.reserve(data.size() + int(extraBytes / zeros.size()) * zeroBlock.size() + 8);
    // Goes by whole mebibytes, so extraBytes is rounded up: 1 adds a full mebibyte and 0 adds
    // none.
    for (qint64 done = 0; done < extraBytes; done += zeros.size()) {
        data += zeroBlock;
        // The check value covers the inflated bytes. Combining the two sums extends it by a
        // mebibyte without reading those zeros again, and keeps it right for a reader that
        // inflates to the end.
        adler = adler32_combine(adler, zerosAdler, zeros.size());
    }
    // The last block, fixed codes with only the end code, then the check value.
    data += QByteArray("\x03\x00", 2);
    char check[4];
    qToBigEndian<quint32>(quint32(adler), check);
    data.append(check, 4);
    QByteArray png = pngStart(64, 64, 8, 2) + before;
    chunk(png, "IDAT", data);
    chunk(png, "IEND", QByteArray());
    return png;
}

// Noise drawn cheaply, a few bits at a time from a 64-bit xorshift.
class Grain
{
public:
    // Takes the low bits of the pool and refills it when fewer than count are left, dropping the
    // rest. With 4 bits a draw one refill serves 16 draws. The count must stay below 32, as the
    // mask is made in 32 bits.
    int bits(int count)
    {
        if (left < count) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            pool = state;
            left = 64;
        }
        const int value = int(pool & ((1u << count) - 1));
        pool >>= count;
        left -= count;
        return value;
    }

private:
    // Must not be 0: the shifts and xors would turn 0 into 0 for ever. The fixed start makes the
    // noise repeat from run to run.
    quint64 state = 0x9e3779b97f4a7c15ull;
    quint64 pool = 0;
    int left = 0;
};

// Holds one libjpeg compression from set-up to finished bytes. Between construction and the start
// of compression the caller may change settings through info; then come rows or coefficients, then
// finish. The library keeps pointers to errors, memory and size inside this object, so it must not
// be copied or moved.
struct JpegWriter
{
    jpeg_compress_struct info {};
    jpeg_error_mgr errors {};
    unsigned char* memory = nullptr;
    unsigned long size = 0;

    JpegWriter(int width, int height, int components)
    {
        // Set before the compressor is created, as creating it can already report an error. The
        // standard handler ends the process on a fatal error, which is why no call here checks for
        // one.
        info.err = jpeg_std_error(&errors);
        jpeg_create_compress(&info);
        jpeg_mem_dest(&info, &memory, &size);
        info.image_width = JDIMENSION(width);
        info.image_height = JDIMENSION(height);
        info.input_components = components;
        info.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
        // Picks its defaults by the input colour space, so that must be set by now. It also resets
        // earlier settings, so callers make their changes after construction.
        jpeg_set_defaults(&info);
    }
    ~JpegWriter()
    {
        jpeg_destroy_compress(&info);
        // The library allocated this buffer, as memory was null, but leaves it to the caller;
        // destroying the compressor doesn't free it.
        free(memory);
    }
    // Writes rows of a colour gradient after the start of compression;
    // with noise, over a texture with a sensor's noise in every sample.
    void writeGradient(bool noise = false)
    {
        // Three samples a pixel, so the writer must have been made with three components.
        std::vector<JSAMPLE> row(size_t(info.image_width) * 3);
        JSAMPROW rows[1] = { row.data() };
        Grain grain;
        // The library advances next_scanline with each row it takes, which is what ends this loop.
        while (info.next_scanline < info.image_height) {
            const unsigned y = info.next_scanline;
            for (unsigned x = 0; x < info.image_width; ++x) {
                int sample[3]
                    = { int(x * 255 / info.image_width), int(y * 255 / info.image_height), int((x + y) & 0xff) };
                // Blue becomes 96, 120, 144 or 168 by tiles of 4 x 4 pixels: x = 4, y = 0 gives 96
                // + 1 * 24 = 120. The two draws add up to 0 to 30, so taking off 15 centres the
                // noise on zero.
                if (noise) {
                    // A texture of period 16 and two draws of 4 bits: about
                    // 6.5 levels of noise either way, a sensor's at a middle
                    // ISO.
                    sample[2] = 96 + int(((x / 4) ^ (y / 4)) & 3) * 24;
                    for (int& value : sample)
                        value = qBound(0, value + grain.bits(4) + grain.bits(4) - 15, 255);
                }
                for (int c = 0; c < 3; ++c)
                    row[3 * x + c] = JSAMPLE(sample[c]);
            }
            jpeg_write_scanlines(&info, rows, 1);
        }
    }
    QByteArray finish()
    {
        // Writes out what is still buffered and settles memory and size, so they are read only
        // afterwards. The returned array is a copy and outlives the writer.
        jpeg_finish_compress(&info);
        return QByteArray(reinterpret_cast<const char*>(memory), int(size));
    }
};

// A TIFF-structured Exif body: orientation 6 (turned a quarter), the maker,
// and a thumbnail JPEG.
QByteArray exifBody()
{
    const QByteArray thumbnail = baselineJpeg(160, 120);
    QByteArray tiff("MM\x00\x2a\x00\x00\x00\x08", 8);
    const auto entry = [](quint16 tag, quint16 type, quint32 count, quint32 value) {
        QByteArray e(12, '\0');
        qToBigEndian<quint16>(tag, e.data());
        qToBigEndian<quint16>(type, e.data() + 2);
        qToBigEndian<quint32>(count, e.data() + 4);
        // A single 16-bit value sits in the first two bytes of the four-byte field: orientation 6
        // becomes 00 06 00 00. Written as 32 bits it would read as 0 in this big-endian file.
        if (type == 3 && count == 1)
            qToBigEndian<quint16>(quint16(value), e.data() + 8);
        else
            qToBigEndian<quint32>(value, e.data() + 8);
        return e;
    };
    const QByteArray maker("Vantrel Camera\0", 15);
    // IFD0 at 8: two entries and the offset of IFD1; then the maker text;
    // then IFD1 with the thumbnail's offset and length; then the thumbnail.
    const quint32 ifd0Size = 2 + 2 * 12 + 4;
    // The sizes give 8 + 30 = 38 for the maker, 38 + 15 + 1 = 54 for IFD1 and 54 + 30 = 84 for the
    // thumbnail. The extra 1 is the zero byte put after the maker text below, which keeps IFD1 at
    // an even offset.
    const quint32 makerAt = 8 + ifd0Size;
    const quint32 ifd1At = makerAt + quint32(maker.size()) + 1;
    const quint32 ifd1Size = 2 + 2 * 12 + 4;
    const quint32 thumbnailAt = ifd1At + ifd1Size;
    QByteArray ifd0("\x00\x02", 2);
    // Entries go in rising order of tag, as TIFF asks. The maker's 15 bytes don't fit the
    // four-byte field, so the entry holds their offset instead.
    ifd0 += entry(0x010f, 2, quint32(maker.size()), makerAt) + entry(0x0112, 3, 1, 6);
    char next[4];
    qToBigEndian<quint32>(ifd1At, next);
    ifd0.append(next, 4);
    QByteArray ifd1("\x00\x02", 2);
    ifd1 += entry(0x0201, 4, 1, thumbnailAt) + entry(0x0202, 4, 1, quint32(thumbnail.size()));
    // An offset of 0 for the next directory ends the chain.
    ifd1.append(QByteArray(4, '\0'));
    tiff += ifd0 + maker + QByteArray(1, '\0') + ifd1 + thumbnail;
    // The offsets above count from the TIFF header, not from this six-byte prefix.
    return QByteArray("Exif\0\0", 6) + tiff;
}

} // namespace

// Packs bytes copies of fill behind head, once, and repeats the finished chunk count times. A
// reader that inflates them all handles count * bytes in total, while the file grows only by the
// compressed size.
QByteArray pngWithCompressedChunks(const char* type, const QByteArray& head, int count, int bytes, char fill)
{
    QByteArray one;
    chunk(one, type, head + compressed(QByteArray(bytes, fill)));
    QByteArray chunks;
    chunks.reserve(one.size() * count);
    for (int i = 0; i < count; ++i)
        chunks += one;
    return png64(chunks, 0);
}

QByteArray pngWithTexts(int texts, int textBytes, char fill)
{
    // The head is the keyword, the zero that ends it and compression method 0, nine bytes in all;
    // the length is given because the text contains zeros.
    return pngWithCompressedChunks("zTXt", QByteArray("Comment\0\0", 9), texts, textBytes, fill);
}

QByteArray pngWithLongData(qint64 extraBytes)
{
    return png64(QByteArray(), extraBytes);
}

// Puts blocks that inflate to nothing ahead of the real data. Each costs five bytes in the file
// and gives a reader no output, so 1000 of them are 5000 bytes to get through before the first
// row.
QByteArray pngOfEmptyBlocks(int blocks)
{
    const int side = 64;
    const QByteArray rows(side * (1 + side), '\0');
    // The zlib header is written by hand, as the empty blocks must come between it and the
    // deflated rows, which are therefore made raw below.
    QByteArray data("\x78\x01", 2);
    // A stored block that is not the last, of no bytes: its three bits of
    // head padded to a byte, then its length 0 and that length's complement.
    const QByteArray empty("\x00\x00\x00\xff\xff", 5);
    data.reserve(2 + blocks * 5 + 64);
    for (int i = 0; i < blocks; ++i)
        data += empty;
    std::vector<Bytef> raw(compressBound(uLong(rows.size())) + 64);
    z_stream stream {};
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(rows.constData()));
    stream.avail_in = uInt(rows.size());
    stream.next_out = raw.data();
    stream.avail_out = uInt(raw.size());
    deflate(&stream, Z_FINISH);
    data.append(reinterpret_cast<const char*>(raw.data()), int(stream.total_out));
    deflateEnd(&stream);
    char check[4];
    // Covers the rows alone: the empty blocks add no inflated bytes.
    qToBigEndian<quint32>(
        quint32(adler32(adler32(0, nullptr, 0), reinterpret_cast<const Bytef*>(rows.constData()), uInt(rows.size()))),
        check);
    data.append(check, 4);
    QByteArray png = pngStart(side, side, 8, 3);
    chunk(png, "IDAT", data);
    chunk(png, "IEND", QByteArray());
    return png;
}

QByteArray withPhotoChunks(const QByteArray& png)
{
    QByteArray before;
    QByteArray gamma(4, '\0');
    // PNG stores gamma times 100000, so this is 0.45455.
    qToBigEndian<quint32>(45455, gamma.data());
    chunk(before, "gAMA", gamma);
    QByteArray primaries(32, '\0');
    // White point, red, green and blue, each as x and y times 100000: 31270 is 0.3127.
    const quint32 chrm[8] = { 31270, 32900, 64000, 33000, 30000, 60000, 15000, 6000 };
    for (int i = 0; i < 8; ++i)
        qToBigEndian<quint32>(chrm[i], primaries.data() + 4 * i);
    chunk(before, "cHRM", primaries);
    chunk(before, "sRGB", QByteArray(1, '\0'));
    chunk(before, "tEXt", QByteArray("Software\0Vantrel Photo 3.2", 26));
    chunk(before, "zTXt", QByteArray("Description\0\0", 13) + compressed("A render of the living room, dusk"));
    // After the keyword come its ending zero, the compression flag and method, and two more zeros
    // for an empty language tag and an empty translated keyword: 17 + 5 = 22 bytes.
    chunk(before, "iTXt",
        QByteArray("XML:com.adobe.xmp\0\0\0\0\0", 22) + "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF/></x:xmpmeta>");
    chunk(before, "tIME", QByteArray("\x07\xea\x0c\x10\x01\x02\x03", 7));
    QByteArray withText = insertedBeforeData(png, before);
    // Text after the picture data too, before IEND.
    QByteArray after;
    chunk(after, "tEXt", QByteArray("Comment\0edited", 14));
    // An IEND chunk is 12 bytes (length, type, CRC), so this lands just in front of it. The PNG
    // must end with IEND and nothing after it.
    return withText.insert(withText.size() - 12, after);
}

// Goes directly before the first IDAT and so behind any PLTE, the order PNG requires. The caller
// gives colour in the layout that the picture's colour type calls for.
QByteArray withTransparentColour(const QByteArray& png, const QByteArray& colour)
{
    QByteArray transparency;
    chunk(transparency, "tRNS", colour);
    return insertedBeforeData(png, transparency);
}

QByteArray scansJpeg(int side, int scans, bool arithmetic)
{
    JpegWriter writer(side, side, 1);
    jpeg_compress_struct& info = writer.info;
    info.arith_code = arithmetic ? TRUE : FALSE;
    info.optimize_coding = FALSE;
    // Blocks of 8 x 8, rounded up: a side of 20 needs (20 + 7) / 8 = 3.
    const int blocks = (side + 7) / 8;
    // Only requested here. It gets its memory inside jpeg_write_coefficients, is filled in the
    // loop after that call and is read when finish runs, so these steps must keep their order.
    jvirt_barray_ptr coefficients[1] = { (*info.mem->request_virt_barray)(
        reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE, TRUE, JDIMENSION(blocks), JDIMENSION(blocks), 1) };
    // One scan for the DC coefficient and one for coefficients 1 to 63; splitting them makes the
    // file progressive. The library keeps the pointer, so the script must last until the writer
    // finishes.
    static jpeg_scan_info script[2] = { { 1, { 0 }, 0, 0, 0, 0 }, { 1, { 0 }, 1, 63, 0, 0 } };
    info.scan_info = script;
    info.num_scans = 2;
    jpeg_write_coefficients(&info, coefficients);
    for (int y = 0; y < blocks; ++y) {
        JBLOCKARRAY row = (*info.mem->access_virt_barray)(
            reinterpret_cast<j_common_ptr>(&info), coefficients[0], JDIMENSION(y), 1, TRUE);
        for (int x = 0; x < blocks; ++x) {
            std::memset(row[0][x], 0, sizeof(JBLOCK));
            // Only the last coefficient is set, so the AC scan has to code the run of 62 zeros
            // before it in each block and can't end a block early.
            row[0][x][63] = 1;
        }
    }
    const QByteArray jpeg = writer.finish();
    // The AC scan runs from the last SOS to EOI, the file's last two bytes.
    const int lastScan = jpeg.lastIndexOf("\xff\xda");
    const QByteArray scan = jpeg.mid(lastScan, jpeg.size() - 2 - lastScan);
    QByteArray out = jpeg.left(jpeg.size() - 2);
    // Starts at 2 because the file already has two scans: scans = 5 adds three copies of the AC
    // scan, and values below 2 still give two.
    for (int i = 2; i < scans; ++i)
        out += scan;
    return out + jpeg.right(2);
}

QByteArray sequentialScansJpeg(int width, int height)
{
    JpegWriter writer(width, height, 3);
    // Each scan holds all 64 coefficients of one component, so the file stays sequential and yet
    // has three scans. Set after the defaults and before the start of compression, where the
    // library reads it.
    static jpeg_scan_info script[3]
        = { { 1, { 0 }, 0, 63, 0, 0 }, { 1, { 1 }, 0, 63, 0, 0 }, { 1, { 2 }, 0, 63, 0, 0 } };
    writer.info.scan_info = script;
    writer.info.num_scans = 3;
    jpeg_start_compress(&writer.info, TRUE);
    writer.writeGradient();
    return writer.finish();
}

namespace {

QByteArray cameraJpeg(int width, int height, bool progressive, int quality, bool noise)
{
    JpegWriter writer(width, height, 3);
    jpeg_set_quality(&writer.info, quality, TRUE);
    if (progressive)
        jpeg_simple_progression(&writer.info);
    writer.info.write_JFIF_header = FALSE; // cameras write Exif in its place
    jpeg_start_compress(&writer.info, TRUE);
    const QByteArray exif = exifBody();
    // Markers must be written after the start of compression and before the first row. One marker
    // holds at most 65533 bytes, so the Exif body with its thumbnail has to stay below that.
    jpeg_write_marker(
        &writer.info, JPEG_APP0 + 1, reinterpret_cast<const JOCTET*>(exif.constData()), unsigned(exif.size()));
    // The identifier with its ending zero takes 12 bytes, followed by "part 1 of 1". The profile
    // itself is filler of the usual shape only in its marker, not a usable colour profile.
    const QByteArray icc = QByteArray("ICC_PROFILE\0\x01\x01", 14) + QByteArray(3144, '\x11');
    jpeg_write_marker(
        &writer.info, JPEG_APP0 + 2, reinterpret_cast<const JOCTET*>(icc.constData()), unsigned(icc.size()));
    jpeg_write_marker(&writer.info, JPEG_COM, reinterpret_cast<const JOCTET*>("Vantrel"), 7);
    writer.writeGradient(noise);
    return writer.finish();
}

// libpng calls this for each piece of output; the pointer is the array given to png_set_write_fn,
// which must outlive the writing.
void appendToBytes(png_structp png, png_bytep data, png_size_t length)
{
    static_cast<QByteArray*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), int(length));
}

// Has to exist though it does nothing: given no flush function, libpng falls back on one that
// treats the output pointer as a FILE.
void flushNothing(png_structp) { }

} // namespace

QByteArray cameraJpeg(int width, int height, bool progressive)
{
    return cameraJpeg(width, height, progressive, 92, false);
}

QByteArray noisyCameraJpeg(int width, int height, int quality)
{
    return cameraJpeg(width, height, false, quality, true);
}

QByteArray grainyRender(int width, int height, Samples samples)
{
    const bool alpha = samples == Samples::Rgba8 || samples == Samples::Rgba16;
    const bool deep = samples == Samples::Rgb16 || samples == Samples::Rgba16;
    const int channels = alpha ? 4 : 3;
    const int top = deep ? 65535 : 255;
    QByteArray png;
    // Guesses half the raw size, with a ceiling of 256 MiB; it is counted in 64 bits so that large
    // frames don't overflow.
    png.reserve(int(qMin<qint64>(qint64(width) * height * channels * (deep ? 2 : 1) / 2, 256 << 20)));
    png_structp writer = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(writer);
    png_set_write_fn(writer, &png, appendToBytes, flushNothing);
    png_set_IHDR(writer, info, png_uint_32(width), png_uint_32(height), deep ? 16 : 8,
        alpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
        PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(writer, 1);
    // Unfiltered, 8-bit frames weigh what renders of them weigh; 16-bit ones
    // take each sample from its left neighbour's, or their smooth high bytes
    // would weigh as much as the noise.
    png_set_filter(writer, PNG_FILTER_TYPE_BASE, deep ? PNG_FILTER_SUB : PNG_FILTER_NONE);
    png_write_info(writer, info);
    std::vector<png_byte> row(size_t(width) * channels * (deep ? 2 : 1));
    Grain grain;
    // More than x + y + 2 * width / 3 can reach, so the ramp stays below top in all three colours.
    const qint64 span = qint64(width) * 2 + height;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < channels; ++c) {
                int value = top; // alpha: opaque but for the cut-out edge
                // Alpha is 0 in the left sixteenth and full elsewhere. Colours follow a ramp
                // shifted by a third of the width per channel, with noise of -8 to 7: at 300 x
                // 400, x = y = 100, green is 255 * 300 / 1000 = 76, so 68 to 83.
                if (c == 3)
                    value = x < width / 16 ? 0 : top;
                else
                    value = qBound(0, int(top * (x + y + qint64(c) * width / 3) / span) + grain.bits(4) - 8, top);
                const size_t at = size_t(x) * channels + size_t(c);
                // PNG stores 16-bit samples with the high byte first.
                if (deep) {
                    row[2 * at] = png_byte(value >> 8);
                    row[2 * at + 1] = png_byte(value & 0xff);
                } else {
                    row[at] = png_byte(value);
                }
            }
        }
        png_write_row(writer, row.data());
    }
    png_write_end(writer, info);
    png_destroy_write_struct(&writer, &info);
    return png;
}

namespace {

// LZW codes, least significant bit first, into the sub-blocks of a GIF
// picture of side x side under a grey palette of 256 colours.
class GifCodes
{
public:
    // New bits go above those waiting, and whole bytes leave from the bottom, so fewer than 8 bits
    // wait between calls. Codes 256 and 0 at 9 bits each give the bytes 00 and 01, with two bits
    // left over.
    void put(int code, int bits)
    {
        pending |= quint64(code) << count;
        count += bits;
        while (count >= 8) {
            data.append(char(pending & 0xff));
            pending >>= 8;
            count -= 8;
        }
    }
    // Ends the code data, padding the last byte with zero bits, and wraps it in a complete file.
    // Call it once, after the end code.
    QByteArray picture(int width, int height)
    {
        if (count > 0)
            data.append(char(pending & 0xff));
        QByteArray gif("GIF89a", 6);
        char screen[7] = { 0, 0, 0, 0, char(0xf7), 0, 0 };
        qToLittleEndian<quint16>(quint16(width), screen);
        qToLittleEndian<quint16>(quint16(height), screen + 2);
        gif.append(screen, 7);
        // Entry i is the grey of level i, so a pixel's index is also its brightness.
        for (int i = 0; i < 256; ++i)
            gif += QByteArray(3, char(i));
        char descriptor[10] = { ',', 0, 0, 0, 0, 0, 0, 0, 0, 0 };
        qToLittleEndian<quint16>(quint16(width), descriptor + 5);
        qToLittleEndian<quint16>(quint16(height), descriptor + 7);
        gif.append(descriptor, 10);
        gif += char(8); // code size
        // A sub-block's length is one byte, so the data is cut at 255: 600 bytes become 255, 255
        // and 90.
        for (int i = 0; i < data.size(); i += 255) {
            const QByteArray block = data.mid(i, 255);
            gif += char(block.size()) + block;
        }
        return gif + QByteArray("\0;", 2);
    }
    int size() const { return data.size(); }

private:
    QByteArray data;
    quint64 pending = 0;
    int count = 0;
};

// With 8-bit pixels the codes 0 to 255 are literals, the next two are clear and end, and table
// entries start at 258.
constexpr int kClear = 256;
constexpr int kEnd = 257;

} // namespace

QByteArray lzwBombGif(int side, int codeBytes)
{
    GifCodes codes;
    int bits = 9;
    codes.put(kClear, bits);
    codes.put(0, bits);
    // Each code not yet in the table is the one before and one more pixel:
    // strings of 2, 3, ... pixels until the table is full.
    for (int next = kClear + 2; next < 4096;) {
        codes.put(next, bits);
        ++next;
        // The reader has taken the entry for the code just written, so its table now needs wider
        // codes: after 511, next is 512 and code 512 goes out with 10 bits. Past 12 bits the width
        // stays.
        if (next == (1 << bits) && bits < 12)
            ++bits;
    }
    // Code n stands for n - 256 pixels here, so 4095 draws 3839 pixels from 12 bits. The loop
    // counts whole bytes and adds nothing if filling the table has already reached codeBytes.
    while (codes.size() < codeBytes)
        codes.put(4095, 12);
    codes.put(kEnd, 12);
    return codes.picture(side, side);
}

QByteArray gifCanvas(int screenWidth, int screenHeight)
{
    // A complete GIF with a 1 x 1 picture. Only the screen size is overwritten below, so the
    // canvas can be huge while the picture data stays one pixel. The length is given because the
    // bytes include zeros.
    QByteArray gif("GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff"
                   ",\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00;",
        35);
    qToLittleEndian<quint16>(quint16(screenWidth), gif.data() + 6);
    qToLittleEndian<quint16>(quint16(screenHeight), gif.data() + 8);
    return gif;
}

QByteArray patternGif(int width, int height)
{
    // Literal codes only, with a clear code before the table would widen them.
    GifCodes codes;
    int sinceClear = 0;
    codes.put(kClear, 9);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // The first code after a clear adds no entry and each later one adds one, so 250 codes
            // leave the next entry at 258 + 249 = 507, short of the 512 that would call for 10
            // bits.
            if (sinceClear == 250) {
                codes.put(kClear, 9);
                sinceClear = 0;
            }
            codes.put((x * 16 + y * 3) & 0xff, 9);
            ++sinceClear;
        }
    }
    codes.put(kEnd, 9);
    return codes.picture(width, height);
}

// A real LZW writer: it extends the current string while the table knows it, then writes its code
// and enters the string with the new pixel. Needs at least one pixel, as the first is taken before
// the loop.
QByteArray growingTableGif(int width, int height)
{
    // Codes are as wide as the reader's table needs after it has taken the
    // code before: the reader adds an entry one code after the writer.
    const auto widthFor = [](int nextEntry) {
        int bits = 9;
        // Looks at one entry less than the writer has: with next at 512 codes still take 9 bits,
        // and at 513 they take 10.
        while (bits < 12 && nextEntry - 1 >= (1 << bits))
            ++bits;
        return bits;
    };
    GifCodes codes;
    std::map<std::pair<int, int>, int> table;
    int next = kClear + 2;
    codes.put(kClear, 9);
    const auto pixel = [width](int i) { return growingTablePixel(i % width, i / width); };
    int prefix = pixel(0);
    for (int i = 1; i < width * height; ++i) {
        const int c = pixel(i);
        const auto known = table.find({ prefix, c });
        if (known != table.end()) {
            prefix = known->second;
            continue;
        }
        codes.put(prefix, widthFor(next));
        table[{ prefix, c }] = next++;
        // The table is full at 4096 entries. The clear code still goes out at the old width of 12
        // bits; only then do both sides start again at 258 and 9 bits. The current pixel stays as
        // the start of the next string.
        if (next == 4096) {
            codes.put(kClear, widthFor(next));
            table.clear();
            next = kClear + 2;
        }
        prefix = c;
    }
    codes.put(prefix, widthFor(next));
    // The reader takes an entry for the last code too.
    codes.put(kEnd, widthFor(next + 1));
    return codes.picture(width, height);
}

// The pixel that growingTableGif draws at this place, so a decoded picture can be compared with
// it. Values are 0 to 31: x = 10, y = 5 gives (135 ^ 10) & 31 = 13.
int growingTablePixel(int x, int y)
{
    return ((x * 7 + y * 13) ^ (x * y / 5)) & 31;
}

QString written(const char* name)
{
    return QStringLiteral(VTL_TEST_PICTURES_DIR "/") + QString::fromLatin1(name);
}

qint64 residentKb()
{
    return statusKb("VmRSS");
}

// The highest resident size since the process began or since the last successful resetPeak, or -1
// when it can't be read.
qint64 peakResidentKb()
{
    return statusKb("VmHWM");
}

void resetPeak()
{
    // "5" resets the peak resident size (Linux 4.0 and later).
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    // When the file can't be opened nothing is reset, and peakResidentKb goes on reporting the
    // earlier peak.
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

} // namespace TestPictures
