#pragma once

#include "byte_spans.h"

#include <QIODevice>
#include <QVector>

// A read-only device over ByteSpans: a reader sees one stream and the bytes
// are copied out only as it reads them.
class SpannedDevice : public QIODevice
{
public:
    explicit SpannedDevice(const ByteSpans& spans);

    bool isSequential() const override { return false; }
    qint64 size() const override { return spans.size(); }

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    const ByteSpans spans;
    QVector<qint64> starts; // where each span begins in the stream
};
