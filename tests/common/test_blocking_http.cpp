#include "blocking_http.h"
#include "loopback_sockets.h"
#include "endless_heads.h"
#include "endless_http_server.h"
#include "gzip_bomb.h"
#include "local_http_server.h"
#include "log_capture.h"
#include "stalling_server.h"
#include "test_env.h"
#include "test_pictures.h"
#include "test_proxy.h"
#include "tls_front.h"
#include "utils.h"

#include <gtest/gtest.h>

#include <QHash>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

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
        // As pictures ask: the time-out holds the heads, then a stall and a pace.
        { "GET, paced",
            [](const QString& url, std::chrono::milliseconds timeout) {
                BlockingHttp::Options options;
                options.maxBytes = kCap;
                options.timeout = timeout;
                options.paceWindow = timeout;
                options.paceBytesPerSecond = 64 * 1024;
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

// ---- Requests as the toolkit made them

// Answers each path with the head given for it, and a body sent with its
// length; "{port}" in a head becomes the port the request named in its Host,
// so an answer fits whichever front (plain, TLS, a proxy) it came through.
// Paths may be added while it serves.
class PathAnswers
{
public:
    explicit PathAnswers(const QHash<QByteArray, QByteArray>& heads = {}, const QByteArray& body = "ok")
        : shared(std::make_shared<Shared>())
    {
        shared->heads = heads;
        shared->body = body;
    }

    void insert(const QByteArray& path, const QByteArray& head)
    {
        std::lock_guard<std::mutex> lock(shared->mutex);
        shared->heads.insert(path, head);
    }

    EndlessHttpServer::Responder responder() const
    {
        const std::shared_ptr<Shared> answers = shared;
        return [answers](const QByteArray& request) {
            const QByteArray path = request.left(request.indexOf("\r\n")).split(' ').value(1);
            const QByteArray port = EndlessHttpServer::header(request, "Host").split(':').value(1);
            std::lock_guard<std::mutex> lock(answers->mutex);
            QByteArray head = answers->heads.value(path, "HTTP/1.1 404 Not Found\r\n");
            head.replace("{port}", port);
            return EndlessHttpServer::Answer { head + "Content-Length: " + QByteArray::number(answers->body.size())
                    + "\r\n\r\n",
                answers->body, false, {} };
        };
    }

private:
    struct Shared
    {
        std::mutex mutex;
        QHash<QByteArray, QByteArray> heads;
        QByteArray body;
    };
    std::shared_ptr<Shared> shared;
};

QByteArray pathOf(const QByteArray& request)
{
    return request.left(request.indexOf("\r\n")).split(' ').value(1);
}

QList<QByteArray> pathsOf(const EndlessHttpServer& server)
{
    QList<QByteArray> paths;
    for (const QByteArray& request : server.requests())
        paths << pathOf(request);
    return paths;
}

// The TLS front's certificate trusted in this process; as root it must be.
bool tlsTrusted()
{
    QString why;
    if (TlsFront::trustInThisProcess(why))
        return true;
    if (::geteuid() == 0)
        ADD_FAILURE() << "the TLS stand-in could not be trusted as root: " << why.toStdString();
    else
        std::printf("skipped: %s\n", why.toUtf8().constData());
    return false;
}

struct ProbeRun
{
    int exitCode = -1;
    QJsonObject answer;
    QByteArray errors;
};

// One request made by http_probe, in a process of its own.
ProbeRun probe(const QStringList& arguments, const QHash<QString, QString>& environment = {})
{
    QProcess process;
    QProcessEnvironment variables = QProcessEnvironment::systemEnvironment();
    for (auto entry = environment.begin(); entry != environment.end(); ++entry)
        variables.insert(entry.key(), entry.value());
    process.setProcessEnvironment(variables);
    process.start(QStringLiteral(VTL_TEST_BIN_DIR "/http_probe"), arguments);
    ProbeRun run;
    if (!process.waitForFinished(-1))
        return run;
    run.exitCode = process.exitCode();
    run.answer = QJsonDocument::fromJson(process.readAllStandardOutput()).object();
    run.errors = process.readAllStandardError();
    return run;
}

// A stop flag covers the requests its thread makes while its scope lives,
// and no longer: a pool thread that ran a closed preview's refresh goes on
// to make other parts' requests (adverts, avatar, log-in) outside any scope,
// and a scope inside another hands the outer one's flag back.
TEST(BlockingHttpRequest, AStopScopeCoversTheRequestsMadeWithinItOnly)
{
    LocalHttpServer server;
    server.setBody("/advert", "advert");
    const struct
    {
        const char* name;
        std::optional<bool> outerStopped; // the scope around the stopped one's; none: no scope
        bool askedInside; // asked within the stopped scope, else after it
        bool stopped;
    } cases[] = {
        { "after a stopped scope", std::nullopt, false, false },
        { "after a stopped scope inside a going one", false, false, false },
        { "after a stopped scope inside another stopped one", true, false, true },
        { "within a stopped scope", std::nullopt, true, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<BlockingHttp::StopScope> outer;
        if (c.outerStopped)
            outer.emplace(std::make_shared<std::atomic<bool>>(*c.outerStopped));
        BlockingHttp::Reply reply;
        {
            const BlockingHttp::StopScope scope(std::make_shared<std::atomic<bool>>(true));
            if (c.askedInside)
                reply = BlockingHttp::get(server.url("/advert"), kCap);
        }
        if (!c.askedInside)
            reply = BlockingHttp::get(server.url("/advert"), kCap);
        EXPECT_EQ(reply.stopped, c.stopped) << reply.errorString.toStdString();
        EXPECT_EQ(reply.body, c.stopped ? QByteArray() : QByteArray("advert"));
    }
}

// What the toolkit sent with every request, whoever asked: its User-Agent,
// the languages of the system's locale, no Accept of libcurl's own; the body
// asked for as it is.
TEST(BlockingHttpRequest, CarriesTheToolkitsHeaders)
{
    EndlessHttpServer server(PathAnswers({ { "/headers", "HTTP/1.1 200 OK\r\n" } }).responder());
    const struct
    {
        const char* locale;
        const char* languages;
    } cases[] = {
        { "C", "en,*" },
        { "en_GB.UTF-8", "en-GB,*" },
        { "zh_CN.UTF-8", "zh-CN,en,*" },
    };
    for (const auto& c : cases) {
        for (const bool post : { false, true }) {
            SCOPED_TRACE(testing::Message() << c.locale << (post ? ", POST" : ", GET"));
            QStringList arguments { server.url("/headers") };
            if (post)
                arguments << "--post";
            const ProbeRun run = probe(arguments, { { "LC_ALL", c.locale }, { "LANG", c.locale } });
            ASSERT_EQ(run.exitCode, 0) << run.errors.constData();
            EXPECT_FALSE(run.answer.value("failed").toBool())
                << run.answer.value("errorString").toString().toStdString();
            ASSERT_FALSE(server.requests().isEmpty());
            const QByteArray head = server.requests().last();
            EXPECT_EQ(EndlessHttpServer::header(head, "User-Agent").toStdString(), "Mozilla/5.0");
            EXPECT_EQ(EndlessHttpServer::header(head, "Accept-Language").toStdString(), c.languages);
            EXPECT_EQ(EndlessHttpServer::header(head, "Accept-Encoding").toStdString(), "identity");
            EXPECT_FALSE(head.contains("\nAccept:")) << head.constData();
        }
    }
}

// A cookie that one answer of a redirect chain sets goes with the next
// step of the same request; another request starts without it.
TEST(BlockingHttpRequest, KeepsCookiesAcrossOneRequestsRedirectsOnly)
{
    const PathAnswers answers({
        { "/login", "HTTP/1.1 302 Found\r\nSet-Cookie: visit=42; Path=/\r\nLocation: /picture\r\n" },
        { "/picture", "HTTP/1.1 200 OK\r\n" },
    });
    EndlessHttpServer server(answers.responder());
    BlockingHttp::Options options;
    options.maxBytes = kCap;
    options.maxRedirects = 5;
    const BlockingHttp::Reply first = BlockingHttp::get(QUrl(server.url("/login")), options);
    EXPECT_FALSE(first.failed) << first.errorString.toStdString();
    EXPECT_EQ(first.body, "ok");
    const BlockingHttp::Reply second = BlockingHttp::get(QUrl(server.url("/picture")), options);
    EXPECT_FALSE(second.failed) << second.errorString.toStdString();

    const QList<QByteArray> requests = server.requests();
    ASSERT_EQ(requests.size(), 3);
    EXPECT_EQ(EndlessHttpServer::header(requests[0], "Cookie").toStdString(), "");
    EXPECT_EQ(EndlessHttpServer::header(requests[1], "Cookie").toStdString(), "visit=42");
    EXPECT_EQ(EndlessHttpServer::header(requests[2], "Cookie").toStdString(), "") << "another request";
}

// Redirects end where the toolkit ended them: one past the request's bound,
// and a step from https down to http wherever it comes in the chain. The
// refused step is never asked for, and the reason is logged in the
// toolkit's words.
TEST(BlockingHttpRequest, RedirectsPastTheBoundOrDownToHttpAreRefused)
{
    if (!tlsTrusted())
        GTEST_SKIP() << "no trusted TLS stand-in";
    PathAnswers answers;
    for (int i = 0; i < 6; ++i)
        answers.insert("/hop" + QByteArray::number(i),
            "HTTP/1.1 302 Found\r\nLocation: /hop" + QByteArray::number(i + 1) + "\r\n");
    answers.insert("/hop6", "HTTP/1.1 200 OK\r\n");
    answers.insert("/plain", "HTTP/1.1 200 OK\r\n");
    EndlessHttpServer server(answers.responder());
    const TlsFront tls(quint16(QUrl(server.url("/")).port()));
    answers.insert("/to-http", "HTTP/1.1 302 Found\r\nLocation: " + server.url("/plain").toLatin1() + "\r\n");
    answers.insert(
        "/to-https", "HTTP/1.1 302 Found\r\nLocation: " + tls.url("127.0.0.1", "/to-http").toLatin1() + "\r\n");
    const struct
    {
        const char* name;
        QString url;
        QString refused; // the step whose answer is refused
        const char* reason;
    } cases[] = {
        { "six redirects", server.url("/hop0"), server.url("/hop5"), "Too many redirects" },
        { "a TLS stand-in's redirect to http", tls.url("127.0.0.1", "/to-http"), tls.url("127.0.0.1", "/to-http"),
            "Insecure redirect" },
        { "http, https, then http", server.url("/to-https"), tls.url("127.0.0.1", "/to-http"), "Insecure redirect" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        BlockingHttp::Options options;
        options.maxBytes = kCap;
        options.maxRedirects = 5;
        const BlockingHttp::Reply reply = BlockingHttp::get(QUrl(c.url), options);
        EXPECT_TRUE(reply.failed);
        EXPECT_TRUE(reply.refused);
        EXPECT_FALSE(reply.timedOut);
        EXPECT_EQ(reply.errorString.toStdString(), c.reason);
        EXPECT_TRUE(log.contains(QStringLiteral("E %1, 已中止请求: %2").arg(c.reason, c.refused)))
            << log.lines().join('\n').toStdString();
    }
    EXPECT_FALSE(pathsOf(server).contains("/hop6"));
    EXPECT_FALSE(pathsOf(server).contains("/plain")) << "an http step was asked for";
}

// A chain of redirects is held to one time-out, whether the time-out holds
// the whole request or, as for a picture, its heads: five steps that each
// take most of it fail with the time-out rather than arrive.
TEST(BlockingHttpRequest, ARedirectChainIsHeldToOneTimeOut)
{
    constexpr std::chrono::milliseconds kTimeout { 3000 };
    static constexpr std::chrono::milliseconds kStep { 1800 };
    EndlessHttpServer server([](const QByteArray& request) {
        const QByteArray path = request.left(request.indexOf("\r\n")).split(' ').value(1);
        const int hop = path.mid(4).toInt();
        if (hop >= 5)
            return EndlessHttpServer::Answer { "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n", "ok", false, {} };
        std::this_thread::sleep_for(kStep);
        return EndlessHttpServer::Answer {
            "HTTP/1.1 302 Found\r\nContent-Length: 0\r\nLocation: /hop" + QByteArray::number(hop + 1) + "\r\n\r\n", {},
            false, {}
        };
    });
    for (const bool paced : { false, true }) {
        SCOPED_TRACE(paced ? "paced" : "whole request");
        BlockingHttp::Options options;
        options.maxBytes = kCap;
        options.timeout = kTimeout;
        options.maxRedirects = 5;
        if (paced) {
            options.paceWindow = kTimeout;
            options.paceBytesPerSecond = 1;
        }
        const BlockingHttp::Reply reply = BlockingHttp::get(QUrl(server.url("/hop0")), options);
        EXPECT_TRUE(reply.failed);
        EXPECT_TRUE(reply.timedOut) << reply.errorString.toStdString();
        EXPECT_NE(reply.body, "ok");
    }

    // With a pace, a redirect's head is no answer's head: it neither ends
    // the heads' time-out nor starts the stall's. A first step that takes
    // most of the time-out and a second that never answers end at the one
    // time-out, not a step later. The room left for a busy machine stays
    // under the first step's 6.5 s, which a step later would add.
    constexpr std::chrono::milliseconds kPacedTimeout { 8000 };
    StallingServer never;
    EndlessHttpServer first([&never](const QByteArray&) {
        std::this_thread::sleep_for(std::chrono::milliseconds(6500));
        return EndlessHttpServer::Answer {
            "HTTP/1.1 302 Found\r\nContent-Length: 0\r\nLocation: " + never.url().toLatin1() + "\r\n\r\n", {}, false, {}
        };
    });
    BlockingHttp::Options options;
    options.maxBytes = kCap;
    options.timeout = kPacedTimeout;
    options.maxRedirects = 5;
    options.paceWindow = kPacedTimeout;
    options.paceBytesPerSecond = 1;
    const auto start = std::chrono::steady_clock::now();
    const BlockingHttp::Reply reply = BlockingHttp::get(QUrl(first.url("/first")), options);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    EXPECT_TRUE(reply.timedOut) << reply.errorString.toStdString();
    EXPECT_EQ(never.connections(), 1) << "the redirect was not followed";
    EXPECT_LT(took.count(), (kPacedTimeout + std::chrono::seconds(5)).count()) << "ms";
}

// A name lookup that never ends (a resolver that takes the query and never
// answers, waited for 30 s) costs a request its time-out and no more, whether
// the name is the server's or the proxy's; before, the request waited for
// the resolver to give up.
TEST(BlockingHttpRequest, ALookupThatNeverEndsCostsTheTimeOutAlone)
{
    constexpr int kTimeoutMs = 2000;
    constexpr int kResolverSeconds = 30;
    const struct
    {
        const char* name;
        QStringList arguments;
        QHash<QString, QString> environment;
    } cases[] = {
        { "the server's name, GET", { "http://silent.vtl.test/files/avatar.png" }, {} },
        { "the server's name, POST", { "http://silent.vtl.test/dzp/client/lottery", "--post" }, {} },
        { "the proxy's name", { "http://192.0.2.1/files/avatar.png" },
            { { "http_proxy", "http://proxy.vtl.test:3128" } } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ProbeRun run = probe(c.arguments
                + QStringList { "--timeout-ms", QString::number(kTimeoutMs), "--silent-resolver",
                    QString::number(kResolverSeconds) },
            c.environment);
        if (run.exitCode == 77)
            GTEST_SKIP() << "no network and mount table of the probe's own here: " << run.errors.constData();
        ASSERT_EQ(run.exitCode, 0) << run.errors.constData();
        const double elapsed = run.answer.value("elapsedMs").toDouble();
        std::printf("%s: returned after %.0f ms (time-out %d ms)\n", c.name, elapsed, kTimeoutMs);
        EXPECT_TRUE(run.answer.value("timedOut").toBool()) << run.answer.value("errorString").toString().toStdString();
        // The resolver's own wait would show as 30 s; the slack is a busy
        // machine's.
        EXPECT_LT(elapsed, kTimeoutMs + 10000);
    }
}

// Every request goes where the toolkit's went: through the proxy that
// http_proxy names for http and, by CONNECT, the one https_proxy (or else
// HTTPS_PROXY, or else http_proxy) names for https; straight to a host that
// no_proxy (or else NO_PROXY) names, to every host where it says "*", and to
// a loopback address. With two proxies named, the other one sees nothing.
// The proxy's credentials come from its address and are not logged. The
// names under ".vtl.test" only the proxy can reach.
TEST(BlockingHttpProxy, RequestsGoWhereTheToolkitsWent)
{
    if (!tlsTrusted())
        GTEST_SKIP() << "no trusted TLS stand-in";
    const QByteArray document = R"({"bs": "bs.vtl.test:48750", "lbs": "lbs.vtl.test:8070"})";
    const PathAnswers answers(
        {
            { "/service/addr.json", "HTTP/1.1 200 OK\r\n" },
            { "/dzp/client/get-remaining-number", "HTTP/1.1 200 OK\r\n" },
            // To another host of the same scheme, with the port asked.
            { "/files/advert.png", "HTTP/1.1 302 Found\r\nLocation: //cdn.vtl.test:{port}/files/moved.png\r\n" },
            { "/files/moved.png", "HTTP/1.1 200 OK\r\n" },
        },
        document);
    EndlessHttpServer server(answers.responder());
    const TlsFront tls(quint16(QUrl(server.url("/")).port()));
    TestProxy proxy;
    // Where a case names two proxies, the one its request must not take.
    TestProxy other;
    const QString port = QString::number(QUrl(server.url("/")).port());
    const QString tlsPort = QString::number(tls.port());
    auto plain = [&](const QString& host, const QString& path) { return "http://" + host + ":" + port + path; };
    auto secure = [&](const QString& host, const QString& path) { return tls.url(host, path); };

    enum class Kind { Discovery, WebHost, Picture };
    const struct
    {
        const char* name;
        QHash<QString, QString> environment;
        Kind kind;
        QString url;
        QStringList through; // request lines the proxy must see; none: it sees nothing
    } cases[] = {
        { "discovery document, http_proxy", { { "http_proxy", proxy.url() } }, Kind::Discovery,
            plain("disc.vtl.test", "/service/addr.json"),
            { "GET " + plain("disc.vtl.test", "/service/addr.json") + " HTTP/1.1" } },
        { "web host call, http_proxy", { { "http_proxy", proxy.url() } }, Kind::WebHost,
            plain("web.vtl.test", "/dzp/client/get-remaining-number"),
            { "POST " + plain("web.vtl.test", "/dzp/client/get-remaining-number") + " HTTP/1.1" } },
        { "picture moved to another host, http_proxy", { { "http_proxy", proxy.url() } }, Kind::Picture,
            plain("pic.vtl.test", "/files/advert.png"),
            { "GET " + plain("pic.vtl.test", "/files/advert.png") + " HTTP/1.1",
                "GET " + plain("cdn.vtl.test", "/files/moved.png") + " HTTP/1.1" } },
        { "discovery document over https, https_proxy", { { "https_proxy", proxy.url() } }, Kind::Discovery,
            secure("disc.vtl.test", "/service/addr.json"), { "CONNECT disc.vtl.test:" + tlsPort + " HTTP/1.1" } },
        { "picture over https moved to another host, https_proxy", { { "https_proxy", proxy.url() } }, Kind::Picture,
            secure("pic.vtl.test", "/files/advert.png"),
            { "CONNECT pic.vtl.test:" + tlsPort + " HTTP/1.1", "CONNECT cdn.vtl.test:" + tlsPort + " HTTP/1.1" } },
        { "https with http_proxy alone", { { "http_proxy", proxy.url() } }, Kind::Discovery,
            secure("disc.vtl.test", "/service/addr.json"), { "CONNECT disc.vtl.test:" + tlsPort + " HTTP/1.1" } },
        { "the proxy's credentials from its address", { { "http_proxy", proxy.url("vantrel:s3cret%21") } },
            Kind::Discovery, plain("disc.vtl.test", "/service/addr.json"),
            { "GET " + plain("disc.vtl.test", "/service/addr.json") + " HTTP/1.1" } },
        { "no_proxy names the domain", { { "http_proxy", proxy.url() }, { "no_proxy", "localhost,vtl.test" } },
            Kind::Discovery, plain("disc.vtl.test", "/service/addr.json"), {} },
        { "no_proxy names the host", { { "https_proxy", proxy.url() }, { "no_proxy", "disc.vtl.test" } },
            Kind::Discovery, secure("disc.vtl.test", "/service/addr.json"), {} },
        { "NO_PROXY, as libcurl reads it", { { "http_proxy", proxy.url() }, { "NO_PROXY", "vtl.test" } },
            Kind::Discovery, plain("disc.vtl.test", "/service/addr.json"), {} },
        { "no_proxy before NO_PROXY",
            { { "http_proxy", proxy.url() }, { "no_proxy", "other.test" }, { "NO_PROXY", "vtl.test" } },
            Kind::Discovery, plain("disc.vtl.test", "/service/addr.json"),
            { "GET " + plain("disc.vtl.test", "/service/addr.json") + " HTTP/1.1" } },
        { "no_proxy='*' covers every host",
            { { "http_proxy", proxy.url() }, { "https_proxy", proxy.url() }, { "no_proxy", "*" } }, Kind::Discovery,
            plain("disc.vtl.test", "/service/addr.json"), {} },
        { "http with both proxies, different", { { "http_proxy", proxy.url() }, { "https_proxy", other.url() } },
            Kind::WebHost, plain("web.vtl.test", "/dzp/client/get-remaining-number"),
            { "POST " + plain("web.vtl.test", "/dzp/client/get-remaining-number") + " HTTP/1.1" } },
        { "https with both proxies, different", { { "http_proxy", other.url() }, { "https_proxy", proxy.url() } },
            Kind::Discovery, secure("disc.vtl.test", "/service/addr.json"),
            { "CONNECT disc.vtl.test:" + tlsPort + " HTTP/1.1" } },
        { "https with HTTPS_PROXY beside http_proxy", { { "http_proxy", other.url() }, { "HTTPS_PROXY", proxy.url() } },
            Kind::Discovery, secure("disc.vtl.test", "/service/addr.json"),
            { "CONNECT disc.vtl.test:" + tlsPort + " HTTP/1.1" } },
        { "https_proxy before HTTPS_PROXY", { { "https_proxy", proxy.url() }, { "HTTPS_PROXY", other.url() } },
            Kind::Discovery, secure("disc.vtl.test", "/service/addr.json"),
            { "CONNECT disc.vtl.test:" + tlsPort + " HTTP/1.1" } },
        { "http with HTTPS_PROXY alone", { { "HTTPS_PROXY", proxy.url() } }, Kind::Discovery,
            plain("disc.vtl.test", "/service/addr.json"), {} },
        { "a loopback address", { { "http_proxy", proxy.url() } }, Kind::Discovery,
            plain("127.0.0.1", "/service/addr.json"), {} },
        { "no proxy named", {}, Kind::Picture, plain("pic.vtl.test", "/files/advert.png"), {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::unique_ptr<TestEnv::ScopedEnv>> environment;
        for (const char* name : { "http_proxy", "https_proxy", "HTTPS_PROXY", "no_proxy", "NO_PROXY" })
            environment.push_back(std::make_unique<TestEnv::ScopedEnv>(name, c.environment.value(name)));
        proxy.clear();
        other.clear();
        const bool credentials = c.environment.value("http_proxy").contains('@');
        proxy.requireCredentials(credentials ? "vantrel" : "", credentials ? "s3cret!" : "");
        LogCapture log;
        bool ok = false;
        QString error;
        QByteArray body;
        if (c.kind == Kind::Discovery) {
            ok = Utils::simpleHttpGet(c.url, body, error, kCap);
        } else if (c.kind == Kind::WebHost) {
            const BlockingHttp::Reply reply = BlockingHttp::post(
                c.url, "application/x-www-form-urlencoded", BlockingHttp::formBody({ { "uid", "7" } }), kCap);
            ok = !reply.failed;
            error = reply.errorString;
            body = reply.body;
        } else {
            BlockingHttp::Options options;
            options.maxBytes = kCap;
            options.maxRedirects = 5;
            const BlockingHttp::Reply reply = BlockingHttp::get(QUrl(c.url), options);
            ok = !reply.failed;
            error = reply.errorString;
            body = reply.body;
        }
        QStringList seen;
        for (const QByteArray& line : proxy.requestLines())
            seen << QString::fromLatin1(line);
        // What is reached at all is reached through the proxy, since only
        // it knows the names; a loopback address is reached straight.
        const bool reachable = !c.through.isEmpty() || c.url.contains("127.0.0.1");
        EXPECT_EQ(ok, reachable) << error.toStdString();
        if (reachable)
            EXPECT_EQ(body, document);
        else
            EXPECT_TRUE(error.contains("not found")) << error.toStdString();
        // A request that met the proxy's challenge comes again with the
        // credentials: the lines are the same.
        seen.removeDuplicates();
        EXPECT_EQ(seen.join('\n').toStdString(), c.through.join('\n').toStdString());
        QStringList seenByOther;
        for (const QByteArray& line : other.requestLines())
            seenByOther << QString::fromLatin1(line);
        EXPECT_TRUE(seenByOther.isEmpty()) << seenByOther.join('\n').toStdString();
        EXPECT_FALSE(log.mentions("s3cret"));
    }

    // A proxy that answers CONNECT with a redirect has tunnelled nothing: its
    // answer is no step of the request's, and nothing is followed.
    const TestEnv::ScopedEnv httpsProxy("https_proxy", proxy.url());
    proxy.requireCredentials("", "");
    proxy.answerConnectWith(
        "HTTP/1.1 302 Found\r\nLocation: " + secure("127.0.0.1", "/service/addr.json").toLatin1() + "\r\n");
    const int asked = server.requests().size();
    BlockingHttp::Options options;
    options.maxBytes = kCap;
    options.maxRedirects = 5;
    const BlockingHttp::Reply reply = BlockingHttp::get(QUrl(secure("disc.vtl.test", "/service/addr.json")), options);
    EXPECT_TRUE(reply.failed);
    EXPECT_EQ(server.requests().size(), asked) << "the proxy's redirect was followed";
}

} // namespace

// A proxy that cannot be reached is named in the request's error, and so in
// its log line and in the message made of it (scheme, host and port, never
// its credentials); the address asked is not blamed.
TEST(BlockingHttpProxy, AProxyThatCannotBeReachedIsNamed)
{
    const quint16 closedPort = LoopbackSockets::closedPort();
    const QString down = QStringLiteral("http://127.0.0.1:%1").arg(closedPort);
    const struct
    {
        const char* name;
        QString proxy;
        QString url;
        QString error;
    } cases[] = {
        { "refused, plain", "http://vantrel:s3cret@127.0.0.1:" + QString::number(closedPort),
            "http://disc.vtl.test/service/addr.json", "Proxy connection refused: " + down },
        { "refused, tunnelled", down, "https://disc.vtl.test/service/addr.json", "Proxy connection refused: " + down },
        { "the proxy's name unknown", "http://proxy.vtl.test:3128", "http://disc.vtl.test/service/addr.json",
            "Proxy server not found: http://proxy.vtl.test:3128" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TestEnv::ScopedEnv http("http_proxy", c.proxy);
        const TestEnv::ScopedEnv https("https_proxy", QString());
        LogCapture log;
        QByteArray body;
        QString error;
        EXPECT_FALSE(Utils::simpleHttpGet(c.url, body, error, kCap));
        EXPECT_EQ(error.toStdString(), ("请求失败: " + c.error).toStdString());
        EXPECT_FALSE(error.contains("s3cret"));
        EXPECT_FALSE(log.mentions("s3cret"));
    }
}
