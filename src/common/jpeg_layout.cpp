#include "jpeg_layout.h"

#include <algorithm>

namespace {

constexpr unsigned char kSos = 0xda;
constexpr unsigned char kEoi = 0xd9;
constexpr unsigned char kCom = 0xfe;
constexpr unsigned char kApp0 = 0xe0;
constexpr unsigned char kApp14 = 0xee;

bool isFrameHeader(unsigned char marker)
{
    // SOF0 to SOF15 except DHT (C4), JPG (C8) and DAC (CC).
    return marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
}

// Markers without a length: TEM, RST0 to RST7, SOI.
bool standsAlone(unsigned char marker)
{
    return marker == 0x01 || (marker >= 0xd0 && marker <= 0xd8);
}

// Side data the decoder needs not see.
bool isSideData(unsigned char marker)
{
    return marker == kCom || (marker >= 0xe0 && marker <= 0xef && marker != kApp0 && marker != kApp14);
}

class Reader
{
public:
    Reader(const QByteArray& bytes, WalkProgress& progress)
        : data(reinterpret_cast<const unsigned char*>(bytes.constData()))
        , size(bytes.size())
        , progress(progress)
    {
    }

    // The next marker at or after pos, as libjpeg finds it: bytes before an
    // 0xFF are skipped (libjpeg warns and goes on), fill bytes 0xFF are
    // skipped, and 0xFF 0x00 is a stuffed data byte, not a marker. Inside
    // entropy-coded data the restart markers belong to the data too.
    bool nextMarker(bool inScanData, unsigned char& marker)
    {
        while (pos + 1 < size) {
            progress.at(pos);
            if (data[pos] != 0xff) {
                ++pos;
                continue;
            }
            while (pos + 1 < size && data[pos + 1] == 0xff)
                ++pos;
            if (pos + 1 >= size)
                return false;
            const unsigned char code = data[pos + 1];
            pos += 2;
            if (code == 0x00 || (inScanData && code >= 0xd0 && code <= 0xd7))
                continue;
            marker = code;
            return true;
        }
        return false;
    }

    // The segment after a marker with a length; false when it runs past the end.
    bool segment(const unsigned char*& body, int& length)
    {
        if (pos + 2 > size)
            return false;
        const int total = (data[pos] << 8) | data[pos + 1];
        if (total < 2 || pos + total > size)
            return false;
        body = data + pos + 2;
        length = total - 2;
        pos += total;
        return true;
    }

    int position() const { return pos; }

private:
    const unsigned char* data;
    int size;
    WalkProgress& progress;
    int pos = 2; // after SOI
};

struct Component
{
    int id;
    int h;
    int v;
};

struct Frame
{
    int width = 0;
    int height = 0;
    Component components[4] = {};
    int count = 0;
    int hMax = 1;
    int vMax = 1;

    // A component's blocks of 8 x 8 at its own sampling, as libjpeg sizes them.
    qint64 blocksWide(const Component& c) const { return (qint64(width) * c.h + 8 * hMax - 1) / (8 * hMax); }
    qint64 blocksHigh(const Component& c) const { return (qint64(height) * c.v + 8 * vMax - 1) / (8 * vMax); }
    qint64 blocks(const Component& c) const { return blocksWide(c) * blocksHigh(c); }

    // The coefficients of every component, two bytes each.
    qint64 coefficientBytes() const
    {
        qint64 bytes = 0;
        for (int i = 0; i < count; ++i)
            bytes += blocks(components[i]) * 64 * 2;
        return bytes;
    }

    // The blocks a scan of these component ids passes over: one component
    // alone its own blocks, several interleaved whole MCUs of each. An id the
    // frame does not name counts as its largest component.
    qint64 scanBlocks(const unsigned char* ids, int n) const
    {
        if (count == 0)
            return 0;
        qint64 largest = 0;
        for (int i = 0; i < count; ++i)
            largest = std::max(largest, blocks(components[i]));
        if (n == 1) {
            for (int i = 0; i < count; ++i)
                if (components[i].id == ids[0])
                    return blocks(components[i]);
            return largest;
        }
        const qint64 mcus
            = ((qint64(width) + 8 * hMax - 1) / (8 * hMax)) * ((qint64(height) + 8 * vMax - 1) / (8 * vMax));
        qint64 perMcu = 0;
        for (int s = 0; s < n; ++s) {
            int blocksInMcu = hMax * vMax;
            for (int i = 0; i < count; ++i)
                if (components[i].id == ids[s])
                    blocksInMcu = components[i].h * components[i].v;
            perMcu += blocksInMcu;
        }
        return mcus * perMcu;
    }

    void read(const unsigned char* body, int length, unsigned char marker, bool& progressive)
    {
        height = (body[1] << 8) | body[2];
        width = (body[3] << 8) | body[4];
        progressive = marker == 0xc2 || marker == 0xc6 || marker == 0xca || marker == 0xce;
        count = std::min<int>({ body[5], 4, (length - 6) / 3 });
        hMax = 1;
        vMax = 1;
        for (int i = 0; i < count; ++i) {
            const unsigned char* spec = body + 6 + 3 * i;
            components[i] = { spec[0], std::max(1, spec[1] >> 4), std::max(1, spec[1] & 0x0f) };
            hMax = std::max(hMax, components[i].h);
            vMax = std::max(vMax, components[i].v);
        }
    }
};

} // namespace

JpegLayout JpegLayout::read(const QByteArray& jpeg, const WalkProgress::Report& passed)
{
    JpegLayout layout;
    if (!jpeg.startsWith("\xff\xd8"))
        return layout;
    WalkProgress progress(passed);
    Reader reader(jpeg, progress);
    Frame frame;
    bool inScanData = false;
    int copied = 0; // what of jpeg is in kept
    int markerStart = 2;
    unsigned char marker = 0;
    bool ended = false;
    const auto keepUpTo = [&](int end) {
        layout.kept.append(jpeg.constData() + copied, end - copied);
        copied = end;
    };
    while (reader.nextMarker(inScanData, marker)) {
        markerStart = reader.position() - 2;
        if (marker == kEoi) {
            keepUpTo(reader.position());
            ended = true;
            break;
        }
        inScanData = false;
        if (standsAlone(marker))
            continue;
        const unsigned char* body = nullptr;
        int length = 0;
        if (!reader.segment(body, length))
            break;
        if (marker == kSos) {
            ++layout.scans;
            inScanData = true;
            if (length >= 1) {
                const int n = std::min<int>(body[0], (length - 1) / 2);
                unsigned char ids[4] = {};
                for (int i = 0; i < std::min(n, 4); ++i)
                    ids[i] = body[1 + 2 * i];
                layout.scanBlocks += frame.scanBlocks(ids, std::max(1, std::min(n, 4)));
            }
        } else if (isFrameHeader(marker) && length >= 6) {
            frame.read(body, length, marker, layout.progressive);
        } else if (isSideData(marker)) {
            keepUpTo(markerStart);
            copied = reader.position();
        }
    }
    if (!ended)
        keepUpTo(jpeg.size());
    layout.width = frame.width;
    layout.height = frame.height;
    if (layout.progressive || layout.scans > 1)
        layout.coefficientBytes = frame.coefficientBytes();
    return layout;
}
