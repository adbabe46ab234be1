/*
 * Maps a position in the stream to a place in the spans: the constructor sums up where each one
 * starts, and readData searches those starts, then copies on across span borders.
 */
#include "spanned_device.h"

#include <algorithm>
#include <cstring>

SpannedDevice::SpannedDevice(const ByteSpans& spans)
    : spans(spans)
{
    qint64 at = 0;
    for (const ByteSpans::Span& span : spans.spans()) {
        starts.append(at);
        at += span.size;
    }
    open(QIODevice::ReadOnly);
}

qint64 SpannedDevice::readData(char* data, qint64 maxSize)
{
    qint64 at = pos();
    qint64 done = 0;
    // The span that holds the position: the last one that starts at or before it.
    int i = int(std::upper_bound(starts.cbegin(), starts.cend(), at) - starts.cbegin()) - 1;
    // Spans of 4 and 6 bytes start at 0 and 4, so position 5 is offset 1 of span 1. At position
    // 10, the end, part is 0, and without spans i is -1: both read nothing.
    while (done < maxSize && i >= 0 && i < starts.size()) {
        const ByteSpans::Span& span = spans.spans().at(i);
        const qint64 offset = at - starts.at(i);
        const qint64 part = qMin(maxSize - done, span.size - offset);
        if (part > 0) {
            std::memcpy(data + done, span.data + offset, size_t(part));
            done += part;
            at += part;
        }
        ++i;
    }
    return done;
}
