#include "jpeg_layout.h"

#include <algorithm>

namespace {

constexpr unsigned char kSos = 0xda;
constexpr unsigned char kEoi = 0xd9;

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

class Reader
{
public:
    explicit Reader(const QByteArray& bytes)
        : data(reinterpret_cast<const unsigned char*>(bytes.constData()))
        , size(bytes.size())
    {
    }

    // The next marker at or after pos, as libjpeg finds it: bytes before an
    // 0xFF are skipped (libjpeg warns and goes on), fill bytes 0xFF are
    // skipped, and 0xFF 0x00 is a stuffed data byte, not a marker. Inside
    // entropy-coded data the restart markers belong to the data too.
    bool nextMarker(bool inScanData, unsigned char& marker)
    {
        while (pos + 1 < size) {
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

private:
    const unsigned char* data;
    int size;
    int pos = 2; // after SOI
};

struct Component
{
    int h;
    int v;
};

// Each component's coefficients cover its own sampled size rounded up to
// whole 8 x 8 blocks, as libjpeg allocates them.
qint64 coefficientBuffer(int width, int height, const Component* components, int count)
{
    int hMax = 1;
    int vMax = 1;
    for (int i = 0; i < count; ++i) {
        hMax = std::max(hMax, components[i].h);
        vMax = std::max(vMax, components[i].v);
    }
    qint64 bytes = 0;
    for (int i = 0; i < count; ++i) {
        const qint64 blocksWide = (qint64(width) * components[i].h + 8 * hMax - 1) / (8 * hMax);
        const qint64 blocksHigh = (qint64(height) * components[i].v + 8 * vMax - 1) / (8 * vMax);
        bytes += blocksWide * blocksHigh * 64 * 2;
    }
    return bytes;
}

} // namespace

JpegLayout JpegLayout::read(const QByteArray& jpeg)
{
    JpegLayout layout;
    if (!jpeg.startsWith("\xff\xd8"))
        return layout;
    Reader reader(jpeg);
    Component components[4] = {};
    int componentCount = 0;
    bool inScanData = false;
    unsigned char marker = 0;
    while (reader.nextMarker(inScanData, marker) && marker != kEoi) {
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
        } else if (isFrameHeader(marker) && length >= 6) {
            layout.height = (body[1] << 8) | body[2];
            layout.width = (body[3] << 8) | body[4];
            layout.progressive = marker == 0xc2 || marker == 0xc6 || marker == 0xca || marker == 0xce;
            componentCount = std::min<int>({ body[5], 4, (length - 6) / 3 });
            for (int i = 0; i < componentCount; ++i)
                components[i] = { std::max(1, body[6 + 3 * i + 1] >> 4), std::max(1, body[6 + 3 * i + 1] & 0x0f) };
        }
    }
    if (layout.progressive || layout.scans > 1)
        layout.coefficientBytes = coefficientBuffer(layout.width, layout.height, components, componentCount);
    return layout;
}
