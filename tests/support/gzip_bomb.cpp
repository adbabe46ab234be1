#include "gzip_bomb.h"

#include <QtEndian>

#include <zlib.h>

namespace {

constexpr int kBlock = 1 << 20;

// Deflates one block of zeros ended by a full flush, which empties the
// compressor's window: every further block of zeros deflates to the same
// bytes, so 1024 copies of it stand for a gigabyte without compressing one.
// The last piece is the stream's empty final block.
void deflatedBlocks(QByteArray& block, QByteArray& end)
{
    const QByteArray zeros(kBlock, '\0');
    z_stream stream {};
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
    auto run = [&](const QByteArray& input, int flush) {
        QByteArray output(int(deflateBound(&stream, uLong(input.size()))) + 64, '\0');
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.constData()));
        stream.avail_in = uInt(input.size());
        stream.next_out = reinterpret_cast<Bytef*>(output.data());
        stream.avail_out = uInt(output.size());
        deflate(&stream, flush);
        output.truncate(output.size() - int(stream.avail_out));
        return output;
    };
    block = run(zeros, Z_FULL_FLUSH);
    end = run(QByteArray(), Z_FINISH);
    deflateEnd(&stream);
}

QByteArray build()
{
    QByteArray block;
    QByteArray end;
    deflatedBlocks(block, end);
    const int blocks = int(GzipBomb::kInflatedSize / kBlock);
    const QByteArray zeros(kBlock, '\0');
    const uLong blockCrc = crc32(0, reinterpret_cast<const Bytef*>(zeros.constData()), uInt(kBlock));
    uLong crc = blockCrc;
    for (int i = 1; i < blocks; ++i)
        crc = crc32_combine(crc, blockCrc, kBlock);

    // Header: magic, deflate, no flags, no time, no extra flags, unknown OS.
    QByteArray body("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff", 10);
    body.reserve(body.size() + blocks * block.size() + end.size() + 8);
    for (int i = 0; i < blocks; ++i)
        body += block;
    body += end;
    char trailer[8];
    qToLittleEndian(quint32(crc), trailer);
    qToLittleEndian(quint32(GzipBomb::kInflatedSize), trailer + 4);
    body.append(trailer, 8);
    return body;
}

} // namespace

const QByteArray& GzipBomb::body()
{
    static const QByteArray bytes = build();
    return bytes;
}

EndlessHttpServer::Answer GzipBomb::answer(const QByteArray& request, Sends sends, bool announceLength)
{
    const bool compressed = sends == Sends::Regardless
        || EndlessHttpServer::header(request, "Accept-Encoding").toLower().contains("gzip");
    const qint64 length = compressed ? body().size() : kInflatedSize;
    QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n";
    if (compressed)
        head += "Content-Encoding: gzip\r\n";
    if (announceLength)
        head += "Content-Length: " + QByteArray::number(length) + "\r\n";
    head += "\r\n";
    if (compressed)
        return { head, body(), false };
    return { head, {}, true };
}
