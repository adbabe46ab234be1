#pragma once

#include <QByteArray>
#include <QVector>
#include <QtGlobal>

// Pieces of bytes that are read in order as one stream without being copied:
// what of a picture's file its reader gets, the side data left out. The
// bytes stay where they are (a mapped file, a buffer), which must outlive the
// spans. A piece that follows the one before it joins it, so a picture whose
// side data lies in a few places takes a few spans; past kMaxSpans the spans
// are no longer kept and overflowed() tells so.
class ByteSpans
{
public:
    struct Span
    {
        const char* data;
        qint64 size;
    };

    // Far more places than any encoder puts side data in (a photo tool's
    // PNG: before and after its picture data), and 64 KiB of spans at most.
    static constexpr int kMaxSpans = 4096;

    void append(const char* data, qint64 size);
    bool overflowed() const { return tooMany; }
    bool isEmpty() const { return total == 0; }
    qint64 size() const { return total; }
    const QVector<Span>& spans() const { return parts; }
    // The stream copied out, for small pictures and tests.
    QByteArray joined() const;

private:
    QVector<Span> parts;
    qint64 total = 0;
    bool tooMany = false;
};
