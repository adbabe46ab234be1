#include "blocking_http.h"
#include "endless_http_server.h"
#include "local_http_server.h"
#include "log_capture.h"
#include "test_pictures.h"
#include "utils.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <chrono>
#include <functional>

namespace {

constexpr qint64 kCap = 64 * 1024;

// Restores the 30 s time-out at any end of a test that shortens it.
struct TimeoutGuard
{
    explicit TimeoutGuard(std::chrono::milliseconds timeout) { BlockingHttp::setTimeout(timeout); }
    ~TimeoutGuard() { BlockingHttp::setTimeout(std::chrono::seconds(30)); }
};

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
            QElapsedTimer clock;
            clock.start();
            const BlockingHttp::Reply reply = method.request(server.url(QStringLiteral("/api/client_v2/maxScript")));
            EXPECT_LT(clock.elapsed(), 4000);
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

} // namespace
