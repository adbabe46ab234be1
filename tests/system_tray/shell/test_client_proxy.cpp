// The tray client as a user behind a proxy starts it: the names of the
// service (under ".vtl.test") are reached through the test's proxy alone,
// which leads every name to the stand-in on loopback. With http_proxy, or
// with https_proxy (or HTTPS_PROXY) and the service's https addresses, the
// client logs in, shows its pictures and checks for updates through it.
#include "client_process_fixture.h"
#include "session_world.h"
#include "test_env.h"
#include "test_pictures.h"
#include "test_proxy.h"
#include "tls_front.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>

#include <unistd.h>

namespace {

const char* const kProxyVariables[] = { "http_proxy", "https_proxy", "no_proxy", "all_proxy", "HTTP_PROXY",
    "HTTPS_PROXY", "NO_PROXY", "ALL_PROXY", "grpc_proxy", "no_grpc_proxy" };

QString servedFolder()
{
    static const QString folder = writtenFolder("proxied", { { "photo.png", TestPictures::png16(400, 300), nullptr } });
    return folder;
}

} // namespace

TEST(ClientProcess, LogsInShowsPicturesAndChecksForUpdatesThroughTheProxy)
{
    QString why;
    if (!TlsFront::trustInThisProcess(why)) {
        if (::geteuid() == 0)
            FAIL() << "the TLS stand-in could not be trusted as root: " << why.toStdString();
        GTEST_SKIP() << why.toStdString();
    }
    // The update check fetches with the download program.
    TestEnv::useAppDir(TestEnv::freshDir("app_with_transfers"));
    const struct
    {
        const char* variable;
        bool https; // the service's addresses
    } runs[] = {
        { "http_proxy", false },
        { "https_proxy", true },
        // As the toolkit, the transfer programs take http_proxy for https too.
        { "http_proxy", true },
        // The upper-case form, which libcurl reads, the client and its
        // channels read too.
        { "HTTPS_PROXY", true },
    };
    for (const auto& run : runs) {
        const bool https = run.https;
        SCOPED_TRACE(testing::Message() << run.variable << (https ? ", https addresses" : ", http addresses"));
        TestProxy proxy;
        TlsFront tls;
        const QString tlsPort = QString::number(tls.port());
        auto at = [&](const QString& host, int port, const QString& path) {
            return https ? tls.url(host, path) : QStringLiteral("http://%1:%2%3").arg(host).arg(port).arg(path);
        };
        // The stand-in names itself, and the test names the addresses it
        // gives the client, by names that only the proxy knows.
        const QString tlsPicture = tls.url("pic.vtl.test", "/files/photo.png");
        SessionWorld world([&](render_standin::StandinConfig& config) {
            config.publicHost = "web.vtl.test";
            config.filesDir = servedFolder();
            config.adverts
                = QJsonArray { QJsonObject { { "imgUrl", https ? tlsPicture : "/files/photo.png" }, { "goUrl", "" } } };
        });
        const render_standin::PublicAddresses& ports = world.service().addresses();
        tls.setOrigin(quint16(ports.web));
        const QString picture = https ? tlsPicture : ports.webBase() + "/files/photo.png";
        const QString discovery = at("disc.vtl.test", ports.web, "/service/addr.json");
        const QString updates = at("upd.vtl.test", ports.web, "");
        setServiceConfig("DISCOVERY_URL_1", discovery);
        setServiceConfig("DISCOVERY_URL_2", discovery);
        setServiceConfig("UPDATE_BASE_URL", updates);

        ClientProcess client(world, QStringLiteral("through_%1_%2").arg(run.variable).arg(https ? "https" : "http"));
        for (const char* name : kProxyVariables)
            client.environment.remove(name);
        client.environment.insert(run.variable, proxy.url());
        client.start({ "runas" });

        QString log;
        const QRegularExpression shown(
            QStringLiteral("picture adv_0 from %1 decoded at").arg(QRegularExpression::escape(picture)));
        // The discovery, the log-in's gRPC channels, the advert, the update
        // check and, with http_proxy, the web host's calls.
        QStringList through { https ? "CONNECT disc.vtl.test:" + tlsPort : "GET " + discovery,
            "CONNECT web.vtl.test:" + QString::number(ports.business),
            https ? "CONNECT pic.vtl.test:" + tlsPort : "GET " + picture,
            https ? "CONNECT upd.vtl.test:" + tlsPort : "GET " + updates + "/update/" };
        if (QByteArray(run.variable) == "http_proxy")
            through << "POST http://web.vtl.test:" + QString::number(ports.luckyDraw)
                    + "/dzp/client/get-remaining-number"
                    << "GET http://web.vtl.test:" + QString::number(ports.web) + "/api/client_v2/maxScript";
        auto seen = [&](const QString& text) { return proxy.saw(text.toLatin1()); };
        const bool all = TestEnv::waitUntil(
            [&] {
                log += QString::fromUtf8(client.process.readAll());
                return client.process.state() != QProcess::Running
                    || (log.contains(shown) && std::all_of(through.begin(), through.end(), seen));
            },
            std::chrono::seconds(120));
        EXPECT_TRUE(all) << log.right(3000).toStdString();
        EXPECT_EQ(client.process.state(), QProcess::Running);
        EXPECT_TRUE(client.loginAnswer().value("is_login").toBool()) << "not logged in";
        EXPECT_TRUE(log.contains(shown)) << "the advert not shown";
        for (const QString& text : through)
            EXPECT_TRUE(seen(text)) << "the proxy did not see " << text.toStdString();
        EXPECT_GE(world.recorded("rpcLogin").size(), 1);
        QList<QByteArray> lines = proxy.requestLines();
        std::sort(lines.begin(), lines.end());
        lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
        std::printf("the proxy saw:\n  %s\n", lines.join("\n  ").constData());
        client.process.kill();
        client.process.waitForFinished();
    }
}
