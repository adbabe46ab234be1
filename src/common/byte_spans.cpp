/*
 * Collects pointer ranges in order, lengthening the last when the next begins where it ends.
 */
#include "byte_spans.h"

#include <cstring>

void ByteSpans::append(const char* data, qint64 size)
{
    if (size <= 0 || tooMany)
        return;
    total += size;
    if (!parts.isEmpty() && parts.last().data + parts.last().size == data) {
        parts.last().size += size;
        return;
    }
    if (parts.size() >= kMaxSpans) {
        // From here on append() ignores its input, and size() keeps the total reached with this
        // piece.
        tooMany = true;
        parts.clear();
        return;
    }
    parts.append({ data, size });
}

QByteArray ByteSpans::joined() const
{
    QByteArray bytes;
    bytes.reserve(int(qMin<qint64>(total, 0x7fffffff)));
    for (const Span& span : parts)
        bytes.append(span.data, int(span.size));
    return bytes;
}
