// One setting gives one route: the client's own requests, its gRPC channels
// and the transfer programs it starts (real children) go the same way to the
// same address, each hop of a redirect the way of its own address. Two test
// proxies stand for the http and the https proxy; each leads every name to
// 127.0.0.1, where s3rver serves the update package by path, whatever name
// the request gives its host. 0.0.0.0 reaches this machine too, yet is no
// loopback address, so a no_proxy range can name it.
#include "blocking_http.h"
#include "endless_http_server.h"
#include "loopback_sockets.h"
#include "log_capture.h"
#include "oss_uploader.h"
#include "platform/app_paths.h"
#include "proxy_settings.h"
#include "s3rver_server.h"
#include "service_discovery.h"
#include "test_env.h"
#include "test_proxy.h"
#include "transfer_proxy.h"
#include "transfer_run.h"
#include "url_downloader.h"

#include <QFile>
#include <QHash>
#include <QHostAddress>
#include <QMap>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

const char* const kProxyVariables[] = { "http_proxy", "https_proxy", "no_proxy", "all_proxy", "HTTP_PROXY",
    "HTTPS_PROXY", "NO_PROXY", "ALL_PROXY", "grpc_proxy", "no_grpc_proxy" };

const char kPackageHost[] = "upd.vtl.test";
const QByteArray kPackage = "a package of the update, 52 bytes long, to be kept.";

// The proxy variables of one case, and nothing else of the user's.
class ProxyEnvironment
{
public:
    explicit ProxyEnvironment(const QHash<QString, QString>& values)
    {
        for (const char* name : kProxyVariables)
            variables.push_back(std::make_unique<TestEnv::ScopedEnv>(name, values.value(name)));
        for (const char* name : kProxyVariables)
            if (!values.contains(name))
                qunsetenv(name);
    }

private:
    std::vector<std::unique_ptr<TestEnv::ScopedEnv>> variables;
};

// Which of the two proxies saw a request for host, or "direct".
QString routeSeen(const TestProxy& http, const TestProxy& https, const QString& host)
{
    const QByteArray name = host.toLatin1();
    const bool byHttp = http.saw(name);
    const bool byHttps = https.saw(name);
    if (byHttp && byHttps)
        return "both";
    return byHttp ? "http proxy" : byHttps ? "https proxy" : "direct";
}

// A server on loopback that sends every request on to one address, with a
// page that says so, as servers do.
EndlessHttpServer::Responder redirectingTo(const QString& url)
{
    const QByteArray body = "<a href=\"" + url.toLatin1() + "\">Found</a>";
    const QByteArray head = "HTTP/1.1 302 Found\r\nLocation: " + url.toLatin1()
        + "\r\nContent-Type: text/html\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n";
    return [head, body](const QByteArray&) { return EndlessHttpServer::Answer { head, body, false, {} }; };
}

struct Fixture
{
    S3rverServer storage;
    TestProxy httpProxy;
    TestProxy httpsProxy;
    QString sandbox;
    int runs = 0;

    bool start(QString& why)
    {
        if (!storage.start("updates") || !storage.putObject("pkg.7z", kPackage)) {
            why = storage.errorText();
            return false;
        }
        TestEnv::useAppDir(TestEnv::freshDir("app"));
        sandbox = TestEnv::freshDir("saved");
        // Failed tries of the programs cost no pauses.
        TestEnv::setEnv("VTL_TRANSFER_RETRY_PAUSE_MS", "0");
        TestEnv::setEnv("VTL_TRANSFER_RESULT_PAUSE_MS", "0");
        return true;
    }

    QString port() const { return QString::number(storage.port()); }

    // The package's address by a name only the proxies know, or by another
    // host.
    QString namedPackage(const QString& scheme, const QString& host = kPackageHost) const
    {
        QUrl url(storage.objectUrl("pkg.7z"));
        url.setScheme(scheme);
        url.setHost(host);
        return url.toString();
    }

    void clear()
    {
        httpProxy.clear();
        httpsProxy.clear();
    }

    // The client's own request to url, redirects followed, and the route it
    // took to reachedHost (url's own host where none is named).
    QString clientRoute(const QString& url, bool* fetched = nullptr, const QString& reachedHost = QString())
    {
        clear();
        BlockingHttp::Options options;
        options.maxBytes = 1024 * 1024;
        options.timeout = std::chrono::seconds(10);
        options.maxRedirects = 5;
        const BlockingHttp::Reply reply = BlockingHttp::get(QUrl(url), options);
        if (fetched)
            *fetched = !reply.failed && reply.body == kPackage;
        return routeSeen(httpProxy, httpsProxy, reachedHost.isEmpty() ? QUrl(url).host() : reachedHost);
    }

    // The download program fetching url, and the route it took to
    // reachedHost; ok: it brought the package.
    QString downloaderRoute(const QString& url, bool& ok, const QString& reachedHost = QString())
    {
        clear();
        const QString saved = sandbox + "/pkg" + QString::number(++runs) + ".7z";
        UrlDownloader downloader(url.toStdString(), saved.toStdString());
        ok = downloader.exec();
        QFile file(saved);
        ok = ok && file.open(QIODevice::ReadOnly) && file.readAll() == kPackage;
        return routeSeen(httpProxy, httpsProxy, reachedHost.isEmpty() ? QUrl(url).host() : reachedHost);
    }

    // The upload program storing a file at endpoint's bucket, and the route
    // its requests took to the bucket's host.
    QString uploaderRoute(const QString& endpoint, const QString& bucket, const QString& reachedHost, bool& ok)
    {
        clear();
        const QString file = sandbox + "/scene.7z";
        QFile out(file);
        out.open(QIODevice::WriteOnly);
        out.write(kPackage);
        out.close();
        OssUploader uploader(
            { storage.accessKey(), storage.secretKey(), bucket, endpoint, storage.region(), "scene.7z", file });
        ok = uploader.exec();
        return routeSeen(httpProxy, httpsProxy, reachedHost);
    }
};

} // namespace

// With http_proxy, HTTPS_PROXY (or https_proxy) and no_proxy set in every
// way that matters, the client's request, the download program's and the
// upload program's to one address take one route: the proxy of the
// address's scheme (HTTP_PROXY names none), none for a host or an address range no_proxy names or
// for anything when it says "*", none for loopback, but the proxy for a name
// that merely begins with "localhost.". An update package on 127.0.0.1 is
// fetched straight, whatever proxy is named; where it has moved to a name
// only the proxy knows, the redirect is followed through the proxy.
TEST(RequestRoutes, TheProgramsGoWhereTheClientsRequestsGo)
{
    Fixture world;
    QString why;
    ASSERT_TRUE(world.start(why)) << why.toStdString();
    ASSERT_TRUE(QFile::exists(AppPaths::programPath("vtl_downloader")));
    ASSERT_TRUE(QFile::exists(AppPaths::programPath("vtl_uploader")));
    const QString port = world.port();
    const QString httpProxy = world.httpProxy.url();
    const QString httpsProxy = world.httpsProxy.url();

    const QString plainPackage = world.namedPackage("http");
    const QString securePackage = world.namedPackage("https");
    const QString loopbackPackage = world.storage.objectUrl("pkg.7z");
    const QString localhostNamedPackage = world.namedPackage("http", "localhost.upd.vtl.test");
    const QString addressPackage = world.namedPackage("http", "0.0.0.0");
    const EndlessHttpServer mover(redirectingTo(plainPackage));
    const QString movedPackage = mover.url("/pkg.7z");

    const struct
    {
        const char* name;
        QHash<QString, QString> environment;
        const char* plain; // the route to an http name
        const char* secure; // to an https name
        const char* address; // to http://0.0.0.0
    } cases[] = {
        { "http_proxy alone", { { "http_proxy", httpProxy } }, "http proxy", "http proxy", "http proxy" },
        { "HTTPS_PROXY alone", { { "HTTPS_PROXY", httpsProxy } }, "direct", "https proxy", "direct" },
        { "HTTP_PROXY alone, not read", { { "HTTP_PROXY", httpProxy } }, "direct", "direct", "direct" },
        { "http_proxy and HTTPS_PROXY, different", { { "http_proxy", httpProxy }, { "HTTPS_PROXY", httpsProxy } },
            "http proxy", "https proxy", "http proxy" },
        { "http_proxy and https_proxy, different", { { "http_proxy", httpProxy }, { "https_proxy", httpsProxy } },
            "http proxy", "https proxy", "http proxy" },
        { "no_proxy='*'", { { "http_proxy", httpProxy }, { "HTTPS_PROXY", httpsProxy }, { "no_proxy", "*" } }, "direct",
            "direct", "direct" },
        { "NO_PROXY='*'", { { "http_proxy", httpProxy }, { "https_proxy", httpsProxy }, { "NO_PROXY", "*" } }, "direct",
            "direct", "direct" },
        { "no_proxy names the hosts",
            { { "http_proxy", httpProxy }, { "HTTPS_PROXY", httpsProxy },
                { "no_proxy", "localhost, upd.vtl.test,s3.vtl.test,.bs.vtl.test" } },
            "direct", "direct", "http proxy" },
        { "no_proxy names another host", { { "http_proxy", httpProxy }, { "no_proxy", "vtl.testing,pd.vtl.test" } },
            "http proxy", "http proxy", "http proxy" },
        { "no_proxy names a range of addresses",
            { { "http_proxy", httpProxy }, { "HTTPS_PROXY", httpsProxy }, { "no_proxy", "10.0.0.0/8,0.0.0.0/8" } },
            "http proxy", "https proxy", "direct" },
        { "no_proxy names a range beside the address", { { "http_proxy", httpProxy }, { "no_proxy", "0.0.0.1/32" } },
            "http proxy", "http proxy", "http proxy" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ProxyEnvironment environment(c.environment);
        // The package, by http and by https (only the route counts there:
        // the storage speaks no TLS).
        bool fetched = false;
        EXPECT_EQ(world.clientRoute(plainPackage), c.plain);
        EXPECT_EQ(world.downloaderRoute(plainPackage, fetched), c.plain);
        EXPECT_EQ(fetched, QByteArray(c.plain) != "direct") << "through a proxy the package comes";
        EXPECT_EQ(world.clientRoute(securePackage), c.secure);
        EXPECT_EQ(world.downloaderRoute(securePackage, fetched), c.secure);
        if (QByteArray(c.plain) != "direct") {
            // A name that begins with "localhost." is no local host.
            EXPECT_EQ(world.clientRoute(localhostNamedPackage, &fetched), c.plain);
            EXPECT_TRUE(fetched);
            EXPECT_EQ(world.downloaderRoute(localhostNamedPackage, fetched), c.plain);
            EXPECT_TRUE(fetched);
            // Moved from loopback to the name: the first hop goes straight,
            // the second through the proxy.
            EXPECT_EQ(world.clientRoute(movedPackage, &fetched, kPackageHost), c.plain);
            EXPECT_TRUE(fetched);
            EXPECT_EQ(world.downloaderRoute(movedPackage, fetched, kPackageHost), c.plain);
            EXPECT_TRUE(fetched);
            EXPECT_EQ(routeSeen(world.httpProxy, world.httpsProxy, "127.0.0.1"), "direct");
        }

        // An upload to a named endpoint goes to the bucket's host.
        bool stored = false;
        const QString bucketHost = "scenes.s3.vtl.test";
        EXPECT_EQ(world.clientRoute("http://" + bucketHost + ":" + port + "/"), c.plain);
        EXPECT_EQ(world.uploaderRoute("http://s3.vtl.test:" + port, "scenes", bucketHost, stored), c.plain);
        EXPECT_EQ(world.clientRoute("https://" + bucketHost + ":" + port + "/"), c.secure);
        EXPECT_EQ(world.uploaderRoute("https://s3.vtl.test:" + port, "scenes", bucketHost, stored), c.secure);

        // An address of this machine that is no loopback address: through
        // the proxy or straight, the package comes.
        EXPECT_EQ(world.clientRoute(addressPackage, &fetched), c.address);
        EXPECT_TRUE(fetched);
        EXPECT_EQ(world.downloaderRoute(addressPackage, fetched), c.address);
        EXPECT_TRUE(fetched);
        EXPECT_EQ(world.uploaderRoute("http://0.0.0.0:" + port, world.storage.bucket(), "0.0.0.0", stored), c.address);
        EXPECT_TRUE(stored);

        // Loopback is reached straight, by both, and the package comes.
        EXPECT_EQ(world.clientRoute(loopbackPackage), "direct");
        EXPECT_EQ(world.downloaderRoute(loopbackPackage, fetched), "direct");
        EXPECT_TRUE(fetched);
        EXPECT_EQ(world.uploaderRoute(world.storage.endpoint(), world.storage.bucket(), "127.0.0.1", stored), "direct");
        EXPECT_TRUE(stored);
        EXPECT_TRUE(world.httpProxy.requestLines().isEmpty() && world.httpsProxy.requestLines().isEmpty());

        // The service's gRPC channels are tunnelled as https is.
        const QString target = "bs.vtl.test:" + port;
        world.clear();
        ServiceDiscovery::connect(target, std::chrono::milliseconds(300));
        if (QByteArray(c.secure) != "direct") {
            const TestProxy& tunnel = QByteArray(c.secure) == "http proxy" ? world.httpProxy : world.httpsProxy;
            EXPECT_TRUE(TestEnv::waitUntil([&] { return tunnel.saw("CONNECT " + target.toLatin1()); }));
        }
        EXPECT_EQ(routeSeen(world.httpProxy, world.httpsProxy, "bs.vtl.test"), c.secure);
        world.clear();
        ServiceDiscovery::connect("127.0.0.1:" + port, std::chrono::milliseconds(300));
        EXPECT_EQ(routeSeen(world.httpProxy, world.httpsProxy, "127.0.0.1"), "direct");
    }
}

// A program follows the settings the client hands it, whatever its own
// environment says: libcurl reads no proxy variable, no_proxy included, to
// choose again.
TEST(RequestRoutes, TheProgramsFollowTheHandedSettingsAlone)
{
    Fixture world;
    QString why;
    ASSERT_TRUE(world.start(why)) << why.toStdString();
    ProxySettings throughTheProxy;
    throughTheProxy.httpProxy = world.httpProxy.url().toStdString();
    const struct
    {
        const char* name;
        ProxySettings handed;
        QMap<QString, QString> environment; // of the program alone
        QString url;
        const char* route;
    } cases[] = {
        { "the environment's no_proxy names a range", throughTheProxy, { { "no_proxy", "0.0.0.0/8" } },
            world.namedPackage("http", "0.0.0.0"), "http proxy" },
        { "the environment names a proxy", ProxySettings(),
            { { "http_proxy", world.httpProxy.url() }, { "all_proxy", world.httpProxy.url() } },
            world.namedPackage("http", "0.0.0.0"), "direct" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ProxyEnvironment none({});
        QMap<QString, QString> environment = TransferProgram::quickPauses();
        environment.insert(c.environment);
        environment.insert(TransferProxy::kVariable, QString::fromStdString(c.handed.encoded()));
        const QString saved = world.sandbox + "/handed" + QString::number(++world.runs) + ".7z";
        world.clear();
        const TransferRun run = TransferProgram::run("vtl_downloader",
            { TransferProgram::argument({ { "url", c.url }, { "save_filename", saved } }) }, environment);
        EXPECT_TRUE(run.linesStartingWith("RESULT").value(0).startsWith("RESULT SUCCESS")) << run.output.constData();
        EXPECT_EQ(routeSeen(world.httpProxy, world.httpsProxy, QUrl(c.url).host()), c.route);
    }
}

// The proxy's credentials go with the programs' requests through it, and
// neither they nor the address that holds them reach the log.
TEST(RequestRoutes, TheProxysCredentialsReachTheProgramsButNeverTheLog)
{
    Fixture world;
    QString why;
    ASSERT_TRUE(world.start(why)) << why.toStdString();
    world.httpProxy.requireCredentials("vantrel", "s3cret!");
    const ProxyEnvironment environment({ { "http_proxy", world.httpProxy.url("vantrel:s3cret%21") } });
    const QString package = world.namedPackage("http");

    LogCapture log;
    bool fetched = false;
    EXPECT_EQ(world.downloaderRoute(package, fetched), "http proxy");
    EXPECT_TRUE(fetched) << "the proxy did not let the program through";
    bool stored = false;
    world.uploaderRoute("http://s3.vtl.test:" + world.port(), "scenes", "scenes.s3.vtl.test", stored);
    EXPECT_TRUE(log.mentions(world.httpProxy.url())) << "the log names the proxy";
    EXPECT_FALSE(log.mentions("s3cret"));
    EXPECT_FALSE(log.mentions("vantrel:"));
}

// A proxy that cannot be reached is named in the program's error, which the
// client logs and shows, without its credentials.
TEST(RequestRoutes, AProxyThatCannotBeReachedIsNamedByThePrograms)
{
    Fixture world;
    QString why;
    ASSERT_TRUE(world.start(why)) << why.toStdString();
    const quint16 closedPort = LoopbackSockets::closedPort();
    const QString down = QStringLiteral("http://127.0.0.1:%1").arg(closedPort);
    const struct
    {
        const char* name;
        QString proxy;
        QString error;
    } cases[] = {
        { "refused", QStringLiteral("http://vantrel:s3cret@127.0.0.1:%1").arg(closedPort),
            "Proxy connection refused: " + down },
        { "the proxy's name unknown", "http://proxy.vtl.test:3128",
            "Proxy server not found: http://proxy.vtl.test:3128" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ProxyEnvironment environment({ { "http_proxy", c.proxy } });
        LogCapture log;
        UrlDownloader downloader(world.namedPackage("http").toStdString(), (world.sandbox + "/down.7z").toStdString());
        EXPECT_FALSE(downloader.exec());
        EXPECT_EQ(downloader.getErrorMessage(), c.error.toStdString());
        EXPECT_TRUE(log.mentions(c.error));
        EXPECT_FALSE(log.mentions("s3cret"));
    }
}
