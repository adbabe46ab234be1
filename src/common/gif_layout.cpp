/*
 * Walks a GIF block by block up to its first picture, noting which byte ranges are needed to show
 * that picture and how many pixels its LZW codes would produce. GifLayout::read drives the walk:
 * skipSubBlocks finds where each extension and the picture data end, then countCodedPixels goes
 * over the picture data a second time for the count. Both report their position through one shared
 * WalkProgress. A failure comes back through refused as a layout with its error set and valid left
 * false.
 */
#include "gif_layout.h"

#include <QtEndian>

#include <array>

namespace {

constexpr unsigned char kExtension = 0x21;
constexpr unsigned char kImage = 0x2c;
constexpr unsigned char kTrailer = 0x3b;
constexpr unsigned char kGraphicControl = 0xf9;
constexpr int kMaxCodeBits = 12;

GifLayout refused(const QString& error)
{
    GifLayout layout;
    layout.error = error;
    return layout;
}

// The size of a colour table whose presence and size a flags byte gives.
int colourTableBytes(unsigned char flags)
{
    // The low three bits give the entry count as 2 << n, at three bytes an entry: flags 0xf7 mean
    // 256 colours, so 768 bytes.
    return (flags & 0x80) ? 3 * (2 << (flags & 0x07)) : 0;
}

// The end of the sub-blocks at pos (after the empty one); -1 when they run
// past the end.
int skipSubBlocks(const QByteArray& gif, int pos, WalkProgress& progress)
{
    // For the bytes 02 aa bb 00 at pos 0, the walk steps to 3, reads the empty block there and
    // returns 4.
    while (pos < gif.size()) {
        progress.at(pos);
        const int length = quint8(gif[pos]);
        if (length == 0)
            return pos + 1;
        if (pos + 1 + length > gif.size())
            return -1;
        pos += 1 + length;
    }
    return -1;
}

// The pixels that the LZW codes in the sub-blocks at pos stand for, counted
// as the toolkit's reader decodes them, stopping once past limit.
qint64 countCodedPixels(const QByteArray& gif, int pos, int minCodeSize, qint64 limit, WalkProgress& progress)
{
    int left = 0; // bytes left in the sub-block at pos
    bool ended = false;
    // Hands out the data bytes without the length bytes between them. An empty sub-block sets
    // ended for good, so nothing after it is read as codes.
    const auto nextByte = [&](quint32& byte) {
        if (left == 0 && !ended && pos < gif.size()) {
            progress.at(pos);
            left = quint8(gif[pos++]);
            ended = left == 0;
        }
        if (ended || left == 0 || pos >= gif.size())
            return false;
        byte = quint8(gif[pos++]);
        --left;
        return true;
    };
    const int clear = 1 << minCodeSize;
    const int end = clear + 1;
    // Holds string lengths only, indexed by code; 12-bit codes keep every index below 4,096.
    std::array<qint64, 1 << kMaxCodeBits> length {};
    for (int i = 0; i < clear + 2; ++i)
        length[i] = 1;
    int codeBits = minCodeSize + 1;
    int next = clear + 2;
    bool needFirst = true;
    int previous = 0;
    qint64 pixels = 0;
    quint32 bits = 0;
    int bitCount = 0;
    while (pixels <= limit) {
        quint32 byte = 0;
        while (bitCount < codeBits && nextByte(byte)) {
            // Codes are packed from the lowest bit up. With 3-bit codes, the byte 0x44 gives 4
            // first, then 0. At most 11 bits are waiting when a byte is added, so 32 bits suffice.
            bits |= byte << bitCount;
            bitCount += 8;
        }
        if (bitCount < codeBits)
            break;
        const int code = int(bits & ((1u << codeBits) - 1));
        bits >>= codeBits;
        bitCount -= codeBits;
        if (code == clear) {
            // When needFirst is still set, the width and table are already in their starting
            // state, so a repeated clear has nothing to reset.
            if (!needFirst) {
                codeBits = minCodeSize + 1;
                next = clear + 2;
            }
            needFirst = true;
        } else if (code == end) {
            break;
        } else if (needFirst) {
            // The first code after a clear adds no table entry, as there is no previous string to
            // extend.
            pixels += 1;
            previous = code;
            needFirst = false;
        } else {
            // A code not yet in the table is the previous string and one more.
            pixels += code >= next ? length[previous] + 1 : length[code];
            // A full table stops growing, and codes stay 12 bits wide until the next clear.
            if (next < (1 << kMaxCodeBits)) {
                length[next] = length[previous] + 1;
                ++next;
                // With a minimum code size of 2, next starts at 6 and codes at 3 bits; once entry
                // 7 is filled, next is 8 and codes take 4 bits.
                if (next >= (1 << codeBits) && codeBits < kMaxCodeBits)
                    ++codeBits;
            }
            previous = code < next ? code : next - 1;
        }
    }
    return pixels;
}

} // namespace

GifLayout GifLayout::read(const QByteArray& gif, const WalkProgress::Report& passed)
{
    if (gif.size() < 13 || !(gif.startsWith("GIF87a") || gif.startsWith("GIF89a")))
        return refused(QStringLiteral("not a GIF"));
    GifLayout layout;
    int pos = 13 + colourTableBytes(quint8(gif[10]));
    if (pos > gif.size())
        return refused(QStringLiteral("GIF colour table cut short"));
    WalkProgress progress(passed);
    layout.kept.append(gif.constData(), pos);
    // The graphic control of the picture to come: where it lies and its length.
    int controlAt = 0;
    int controlBytes = 0;
    while (pos < gif.size()) {
        const unsigned char block = quint8(gif[pos]);
        if (block == kTrailer)
            break;
        if (block == kExtension) {
            if (pos + 2 > gif.size())
                break;
            const int end = skipSubBlocks(gif, pos + 2, progress);
            if (end < 0)
                return refused(QStringLiteral("GIF extension cut short"));
            if (quint8(gif[pos + 1]) == kGraphicControl) {
                // A later graphic control replaces an earlier one, so the last before the picture
                // is kept.
                controlAt = pos;
                controlBytes = end - pos;
            }
            pos = end;
            continue;
        }
        if (block != kImage)
            return refused(QStringLiteral("GIF block %1 not known").arg(block));
        if (pos + 11 > gif.size())
            return refused(QStringLiteral("GIF picture cut short"));
        layout.frameWidth = qFromLittleEndian<quint16>(gif.constData() + pos + 5);
        layout.frameHeight = qFromLittleEndian<quint16>(gif.constData() + pos + 7);
        const int dataStart = pos + 10 + colourTableBytes(quint8(gif[pos + 9]));
        if (dataStart >= gif.size())
            return refused(QStringLiteral("GIF picture cut short"));
        const int minCodeSize = quint8(gif[dataStart]);
        // Codes start one bit wider than this size. At 12, the clear and end codes alone would lie
        // past the 4,096-entry table.
        if (minCodeSize < 1 || minCodeSize >= kMaxCodeBits)
            return refused(QStringLiteral("GIF code size %1 not valid").arg(minCodeSize));
        int end = skipSubBlocks(gif, dataStart + 1, progress);
        if (end < 0)
            end = gif.size(); // what there is, as the reader takes it
        // The product is taken in 64 bits, since 65535 x 65535 does not fit an int.
        layout.codedPixels = countCodedPixels(
            gif, dataStart + 1, minCodeSize, qint64(layout.frameWidth) * layout.frameHeight + kSlackPixels, progress);
        // Static, so that a span over it still points at a live byte after the return.
        static const char trailer = char(kTrailer);
        layout.kept.append(gif.constData() + controlAt, controlBytes);
        layout.kept.append(gif.constData() + pos, end - pos);
        layout.kept.append(&trailer, 1);
        layout.valid = true;
        return layout;
    }
    return refused(QStringLiteral("GIF without a picture"));
}
