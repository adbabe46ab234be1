#include "blocking_http.h"
#include "endless_heads.h"
#include "endless_http_server.h"
#include "gzip_bomb.h"
#include "local_http_server.h"
#include "log_capture.h"
#include "test_env.h"
#include "test_pictures.h"
#include "utils.h"

#include <gtest/gtest.h>


#include <chrono>
#include <functional>

#include <sys/resource.h>

namespace {

constexpr qint64 kCap = 64 * 1024;

// Restores the 30 s time-out at any end of a test that shortens it.
struct TimeoutGuard
{
    explicit TimeoutGuard(std::chrono::milliseconds timeout) { BlockingHttp::setTimeout(timeout); }
    ~TimeoutGuard() { BlockingHttp::setTimeout(std::chrono::seconds(30)); }
};

// This process's CPU time so far, in seconds.

// An answer that never ends fails as soon as it passes the cap: long before
// the time-out, with the memory of about one cap, whether or not its headers
// announce a length.
TEST(BlockingHttpCap, AnEndlessAnswerFailsAtTheCapNotAtTheTimeOut)
{
    // Long enough for a request that reads without a limit to hold hundreds
    // of megabytes before it ends; short enough that such a run stays bounded.
    const TimeoutGuard timeout(std::chrono::seconds(8));
    const struct
    {
        const char* name;
        QByteArray head;
    } answers[] = {
        { "no length", "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n" },
        { "a length of 10 GB", "HTTP/1.1 200 OK\r\nContent-Length: 10737418240\r\nConnection: close\r\n\r\n" },
        { "an error status", "HTTP/1.1 500 Internal Server Error\r\nConnection: close\r\n\r\n" },
    };
    const struct
    {
        const char* name;
        std::function<BlockingHttp::Reply(const QString&)> request;
    } methods[] = {
        { "GET", [](const QString& url) { return BlockingHttp::get(url, kCap); } },
        { "POST",
            [](const QString& url) { return BlockingHttp::post(url, "application/json", "{}", kCap); } },
    };
    for (const auto& answer : answers) {
        EndlessHttpServer server(answer.head);
        for (const auto& method : methods) {
            SCOPED_TRACE(testing::Message() << answer.name << ", " << method.name);
            TestPictures::resetPeak();
            const qint64 before = TestPictures::residentKb();
            const BlockingHttp::Reply reply = method.request(server.url(QStringLiteral("/api/client_v2/maxScript")));
            EXPECT_TRUE(reply.failed);
            EXPECT_FALSE(reply.timedOut);
            EXPECT_TRUE(reply.tooLarge);
            EXPECT_TRUE(reply.body.isEmpty());
            EXPECT_EQ(reply.errorString.toStdString(), "返回数据超过上限 65536 字节");
            EXPECT_LT(TestPictures::peakResidentKb() - before, 32 * 1024);
        }
    }
}

// The cap is the largest answer taken: one byte more fails, also when the
// answer's length is not announced and only the reading finds it out.
TEST(BlockingHttpCap, AnAnswerOfTheCapPassesAndOneByteMoreFails)
{
    LocalHttpServer server;
    const QByteArray full(int(kCap), 'x');
    const QByteArray over(int(kCap) + 1, 'x');
    server.setBody("/full", full);
    server.setBody("/over", over);
    server.setRawResponse("/full-unannounced", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + full);
    server.setRawResponse("/over-unannounced", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + over);
    const struct
    {
        QByteArray path;
        bool accepted;
    } cases[] = {
        { "/full", true },
        { "/over", false },
        { "/full-unannounced", true },
        { "/over-unannounced", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.constData());
        const BlockingHttp::Reply reply = BlockingHttp::get(server.url(c.path), kCap);
        EXPECT_EQ(reply.tooLarge, !c.accepted);
        EXPECT_EQ(reply.failed, !c.accepted) << reply.errorString.toStdString();
        EXPECT_EQ(reply.body.size(), c.accepted ? kCap : 0);
    }
}

// The refusal is logged with the address, but without its query, which may
// carry a session token; the utilities' caller gets the reason in its text.
TEST(BlockingHttpCap, TheRefusalIsLoggedWithoutTheQuery)
{
    EndlessHttpServer server("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");
    LogCapture log;
    QByteArray body;
    QString error;
    const QString url = server.url(QStringLiteral("/api/client_v2/maxScript?ver=1&sessionToken=secret"));
    EXPECT_FALSE(Utils::simpleHttpGet(url, body, error, kCap));
    EXPECT_EQ(error.toStdString(), "请求失败: 返回数据超过上限 65536 字节");
    EXPECT_TRUE(log.contains(QStringLiteral("E 返回数据超过上限 65536 字节, 已中止请求: ")
                             + server.url(QStringLiteral("/api/client_v2/maxScript"))))
        << log.lines().join('\n').toStdString();
    EXPECT_FALSE(log.mentions(QStringLiteral("secret")));
}

// A server may send a gzip body that inflates a thousandfold, whether asked
// for it or not. The client asks for no compression and inflates nothing, so
// the cap counts what was sent: the request fails at once with the cap's
// message, without ever holding more than about the cap.
TEST(BlockingHttpCap, ACompressedAnswerIsCappedAtWhatWasSent)
{
    const TimeoutGuard timeout(std::chrono::seconds(8));
    const struct
    {
        const char* name;
        std::function<bool(const QString&, QString&)> request;
    } methods[] = {
        { "simple GET",
            [](const QString& url, QString& error) {
                QByteArray body;
                return Utils::simpleHttpGet(url, body, error, kCap);
            } },
        { "POST",
            [](const QString& url, QString& error) {
                const BlockingHttp::Reply reply = BlockingHttp::post(url, "application/json", "{}", kCap);
                error = reply.errorString;
                return !reply.failed;
            } },
    };
    for (const GzipBomb::Sends sends : { GzipBomb::Sends::WhenAsked, GzipBomb::Sends::Regardless }) {
        for (const bool announced : { true, false }) {
            EndlessHttpServer server(
                [=](const QByteArray& request) { return GzipBomb::answer(request, sends, announced); });
            for (const auto& method : methods) {
                SCOPED_TRACE(testing::Message()
                    << (sends == GzipBomb::Sends::WhenAsked ? "gzip when asked" : "gzip regardless") << ", "
                    << (announced ? "length announced" : "no length") << ", " << method.name);
                TestPictures::resetPeak();
                const qint64 before = TestPictures::residentKb();
                QString error;
                EXPECT_FALSE(method.request(server.url(QStringLiteral("/service/addr.json")), error));
                EXPECT_TRUE(error.endsWith(QStringLiteral("返回数据超过上限 65536 字节"))) << error.toStdString();
                EXPECT_LT(TestPictures::peakResidentKb() - before, 32 * 1024);
                ASSERT_FALSE(server.requests().isEmpty());
                EXPECT_EQ(
                    EndlessHttpServer::header(server.requests().last(), "Accept-Encoding").toStdString(), "identity");
            }
        }
    }
}

// A small answer sent compressed all the same arrives as the bytes that were
// sent, not inflated: the caller then finds it no answer of its kind.
TEST(BlockingHttpCap, ASmallCompressedAnswerArrivesAsSent)
{
    const QByteArray gzip = GzipBomb::body().left(1000);
    EndlessHttpServer server([&](const QByteArray&) {
        return EndlessHttpServer::Answer { "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: "
                + QByteArray::number(gzip.size()) + "\r\nConnection: close\r\n\r\n",
            gzip, false };
    });
    QByteArray body;
    QString error;
    EXPECT_TRUE(Utils::simpleHttpGet(server.url(QStringLiteral("/service/addr.json")), body, error, kCap))
        << error.toStdString();
    EXPECT_EQ(body, gzip);
}

// A head that never ends, or ends past any ordinary size, fails at its bound
// long before the time-out, a head sent a byte a second at the time-out; the
// reason is in the error and in the log line, and the connection is closed
// then, so reading it costs nothing more: the server sees the client hang up,
// and the CPU and memory the request took stay small.
TEST(BlockingHttpHead, AnEndlessHeadFailsAtItsBoundAndIsNoLongerRead)
{
    // Far longer than any bound takes; the head sent a byte a second has a
    // short time-out of its own.
    constexpr std::chrono::milliseconds kTimeout = std::chrono::seconds(10);
    constexpr std::chrono::milliseconds kSlowTimeout { 1500 };
    const struct
    {
        const char* name;
        std::function<BlockingHttp::Reply(const QString&, std::chrono::milliseconds)> request;
    } methods[] = {
        { "GET",
            [](const QString& url, std::chrono::milliseconds timeout) {
                BlockingHttp::Options options;
                options.maxBytes = kCap;
                options.timeout = timeout;
                options.maxRedirects = 5;
                return BlockingHttp::get(QUrl(url), options);
            } },
        { "POST",
            [](const QString& url, std::chrono::milliseconds timeout) {
                const TimeoutGuard guard(timeout);
                return BlockingHttp::post(url, "application/x-www-form-urlencoded", "uid=7", kCap);
            } },
    };
    for (const EndlessHeads::Case& c : EndlessHeads::all()) {
        const std::chrono::milliseconds timeout = c.timedOut ? kSlowTimeout : kTimeout;
        const QString reason = c.timedOut ? QStringLiteral("请求超时 (1500 ms)") : c.reason;
        for (const auto& method : methods) {
            SCOPED_TRACE(testing::Message() << c.name << ", " << method.name);
            EndlessHttpServer server([&](const QByteArray&) { return c.answer; });
            LogCapture log;
            TestPictures::resetPeak();
            const qint64 before = TestPictures::residentKb();
            const QString url = server.url(QStringLiteral("/files/avatar.png?token=secret"));
            const BlockingHttp::Reply reply = method.request(url, timeout);
            EXPECT_TRUE(reply.failed);
            EXPECT_EQ(reply.timedOut, c.timedOut);
            EXPECT_FALSE(reply.tooLarge);
            EXPECT_EQ(reply.errorString.toStdString(), reason.toStdString());
            if (!c.timedOut) {
                const QString line = QStringLiteral("E %1, 已中止请求: %2")
                                         .arg(reason, server.url(QStringLiteral("/files/avatar.png")));
                EXPECT_TRUE(log.contains(line)) << log.lines().join('\n').toStdString();
            }
            EXPECT_FALSE(log.mentions(QStringLiteral("secret")));
            // A head of 100,000 lines may be sent whole before the client
            // has read enough of it; every other answer goes on until the
            // client hangs up.
            if (c.answer.endless) {
                EXPECT_TRUE(TestEnv::waitUntil([&] { return server.hangUps() == 1; }))
                    << "the connection is still read";
            }
            // What the server got out before the hang-up: the head's bound and
            // what the sockets' buffers hold. Reading on at full speed for the
            // time-out would take about 100 MB.
            EXPECT_LT(server.sent(), qint64(16) << 20);
            EXPECT_LT(TestPictures::peakResidentKb() - before, 32 * 1024);
        }
    }
}

// Ordinary answers pass as before: a head of a hundred longer lines, a
// chunked body in chunks of one byte, with trailers, and redirects followed
// where the request asks for them.
TEST(BlockingHttpHead, OrdinaryHeadsAndChunkedBodiesPass)
{
    QByteArray manyHeaders = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n";
    for (int i = 0; i < 100; ++i)
        manyHeaders += "X-Header-" + QByteArray::number(i) + ": " + QByteArray(80, 'v') + "\r\n";
    manyHeaders += "\r\nok";
    const QByteArray body(int(kCap), 'b');
    QByteArray oneByteChunks = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    for (const char byte : body)
        oneByteChunks += QByteArray("1\r\n") + byte + "\r\n";
    oneByteChunks += "0\r\nX-Checksum: 1\r\nX-Other: 2\r\n\r\n";
    LocalHttpServer server;
    server.setRawResponse("/many-headers", manyHeaders);
    server.setRawResponse("/one-byte-chunks", oneByteChunks);
    for (int i = 0; i < 5; ++i)
        server.setRawResponse("/hop" + QByteArray::number(i),
            "HTTP/1.1 302 Found\r\nLocation: /hop" + QByteArray::number(i + 1)
                + "\r\nContent-Length: 0\r\n\r\n");
    server.setBody("/hop5", "arrived");
    const struct
    {
        QByteArray path;
        QByteArray body;
        QByteArray finalPath;
    } cases[] = {
        { "/many-headers", "ok", "/many-headers" },
        { "/one-byte-chunks", body, "/one-byte-chunks" },
        { "/hop0", "arrived", "/hop5" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.constData());
        BlockingHttp::Options options;
        options.maxBytes = kCap;
        options.maxRedirects = 5;
        const BlockingHttp::Reply reply = BlockingHttp::get(QUrl(server.url(c.path)), options);
        EXPECT_FALSE(reply.failed) << reply.errorString.toStdString();
        EXPECT_EQ(reply.httpStatus, 200);
        EXPECT_EQ(reply.body, c.body);
        EXPECT_EQ(reply.url.path().toStdString(), c.finalPath.toStdString());
    }
}

} // namespace
