/*
 * Builds a table of answers for the endless server, each paired with the error text its failed
 * request should give. all() makes the whole table anew on each call, and named() searches a fresh
 * one and returns a copy, so callers may change a case freely.
 */
#include "endless_heads.h"

#include <cstring>
#include <stdexcept>

namespace EndlessHeads {

namespace {

const QByteArray kChunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";

// The body stays empty and the answer endless, so the server repeats filler after head with a
// pause of 1 ms.
Case fast(const char* name, const QByteArray& head, const QByteArray& filler, const QString& reason)
{
    return Case { name, EndlessHttpServer::Answer { head, {}, true, filler, std::chrono::milliseconds(1) }, reason };
}

} // namespace

std::vector<Case> all()
{
    QByteArray shortLines = "HTTP/1.1 200 OK\r\n";
    for (int i = 0; i < 100000; ++i)
        shortLines += "X-A: b\r\n";
    shortLines += "Content-Length: 2\r\n\r\nok";
    Case manyLines = fast("100,000 short header lines", shortLines, {}, "响应头超过上限: 超过 512 行");
    // This head does end, and its two-byte body is already in it, so the server must stop there
    // instead of adding filler.
    manyLines.answer.endless = false;

    Case slow { "a head one byte a second",
        EndlessHttpServer::Answer { "HTTP/1.1 200 OK\r\n", {}, true, "X", std::chrono::seconds(1) }, {}, true };
    // Filler sizes decide which bound is met first: eight lines of 8,201 bytes make 65,608, past
    // 65,536 bytes long before 512 lines.
    return {
        fast("an endless header line", "HTTP/1.1 200 OK\r\nX-Long: ", QByteArray(64 * 1024, 'a'),
            "响应头超过上限: 一行超过 102400 字节"),
        manyLines,
        fast("endless long header lines", "HTTP/1.1 200 OK\r\n",
            ("X-Big: " + QByteArray(8 * 1024, 'a') + "\r\n").repeated(8), "响应头超过上限: 超过 65536 字节"),
        fast("endless interim answers", {}, QByteArray("HTTP/1.1 100 Continue\r\n\r\n").repeated(2048), "响应头超过上限: 超过 512 行"),
        fast("an endless chunk-size line", kChunked + "1;e=", QByteArray(64 * 1024, 'a'), "分块编码的控制数据超过上限"),
        fast("an endless trailer", kChunked + "1\r\nx\r\n0\r\nX-T: ", QByteArray(64 * 1024, 'a'),
            "分块编码的控制数据超过上限"),
        fast("endless short trailers", kChunked + "1\r\nx\r\n0\r\n", QByteArray("X-T: b\r\n").repeated(8192), "响应头超过上限: 超过 512 行"),
        slow,
    };
}

Case named(const char* name)
{
    for (const Case& c : all())
        if (std::strcmp(c.name, name) == 0)
            return c;
    // An unknown name throws, so a misspelt one cannot pass as an empty case.
    throw std::invalid_argument(name);
}

} // namespace EndlessHeads
