// Every answer the client reads whole has a cap of its own, set where the
// request is made: each caller against an answer one byte over its cap.
#include "functions.h"
#include "log_capture.h"
#include "preview_picture_fetch.h"
#include "scripted_http_server.h"
#include "service_discovery.h"
#include "session_context.h"
#include "test_env.h"
#include "upload_config_client.h"
#include "web_host_requests.h"

#include <gtest/gtest.h>

#include <functional>
#include <mutex>

namespace {

constexpr qint64 kKiB = 1024;

const QByteArray kPackagePath = "/update/5.0.0.1/hot.updater.pkg";

// The web host, the discovery documents and the update storage in one
// server: each path answers the body set for it, files in the ranges the
// download program asks for.
class CapHost
{
public:
    CapHost()
        : server([this](const ScriptedRequest& request) { return answer(request); })
    {
        const QString port = QString::number(server.port());
        TestEnv::setEnv("VTL_CFG_WEB_HOST", "127.0.0.1");
        for (const char* key : { "UPLOAD_CONFIG_PORT", "MAIL_PORT", "LUCKY_DRAW_PORT", "WEB_PORT" })
            TestEnv::setEnv((QByteArray("VTL_CFG_") + key).constData(), port);
        TestEnv::setEnv("VTL_CFG_UPDATE_BASE_URL", url(""));
        TestEnv::setEnv("VTL_CFG_DISCOVERY_URL_1", url("/service/addr.json"));
        TestEnv::setEnv("VTL_CFG_DISCOVERY_URL_2", url("/service/addr.json"));
        set(kPackagePath, "a hot-update package");
    }

    // announced: the Content-Length the answer declares, beyond the body
    // sent before the connection closes (-1: the body's).
    void set(const QByteArray& path, const QByteArray& body, qint64 announced = -1)
    {
        std::lock_guard<std::mutex> lock(mutex);
        bodies[path] = body;
        lengths[path] = announced;
    }
    QString url(const QString& path) const { return server.url(path); }

private:
    ScriptedResponse answer(const ScriptedRequest& request)
    {
        std::lock_guard<std::mutex> lock(mutex);
        const QByteArray path = request.target.split('?').first();
        if (!bodies.contains(path))
            return ScriptedResponse { 404, {}, "not found" };
        if (request.header("range").isEmpty()) {
            ScriptedResponse response { 200, {}, bodies.value(path) };
            response.contentLength = lengths.value(path, -1);
            return response;
        }
        return ScriptedHttpServer::rangeAnswer(bodies.value(path), request);
    }

    std::mutex mutex;
    QMap<QByteArray, QByteArray> bodies;
    QMap<QByteArray, qint64> lengths;
    ScriptedHttpServer server;
};

// The caps as the README lists them; a caller whose own cap drifts from its
// line there fails here.
TEST(AnswerCaps, EachCallerFailsOneByteOverItsCapWithTheCapsLine)
{
    TestEnv::useAppDir(TestEnv::freshDir("app"));
    CapHost host;
    Session::Context context { SessionOptions() };
    const struct
    {
        const char* name;
        QByteArray path;
        qint64 cap;
        std::function<bool()> request; // true when the caller took the answer
        // The answer only declares its length one byte over the cap: the
        // bytes themselves would be hundreds of MiB.
        bool declared = false;
    } callers[] = {
        { "discovery document", "/service/addr.json", 64 * kKiB,
            [] { return ServiceDiscovery::candidates().size() > 1; } },
        { "upload configuration", "/client/v2/uploadConfigure", 64 * kKiB,
            [&] {
                Session::GetUploadConfigOutput output;
                return UploadConfigClient(context, [] {}).httpGetUploadConfig(output, {});
            } },
        { "preview addresses", "/client/v1/previewUpload", 64 * kKiB,
            [&] {
                QString error, preview, progress;
                return WebHostRequests(context).getTaskRenderPreviewUrls("t1", error, preview, progress);
            } },
        { "lucky-draw chances", "/dzp/client/get-remaining-number", 64 * kKiB,
            [&] {
                int count = 0;
                QString error;
                return WebHostRequests(context).luckDrawRemainingNumber(count, error);
            } },
        { "lucky draw", "/dzp/client/lottery", 64 * kKiB,
            [&] {
                int prize = 0;
                QString error;
                return WebHostRequests(context).luckDrawOnce(prize, error);
            } },
        { "result e-mail", "/api/client/v1/sendResultToEmail.v2", 64 * kKiB,
            [&] {
                QString error;
                return WebHostRequests(context).sendRenderResultToEmail(error, "t1", "me@example.com");
            } },
        { "script check", "/api/client_v2/maxScript", 64 * kKiB, [] { return Functions::checkScriptsUpdate(); } },
        { "update digest", "/update/5.0.0.1/hot.updater.dat", 4 * kKiB, [] { return Functions::checkHotUpdate(); } },
        { "render-preview picture", "/preview/t1/preview.png", 520 * kKiB * kKiB,
            [&] {
                QString error, file;
                // A signed address, whose signature no log line shows.
                return PreviewPictureFetch::download(host.url("/preview/t1/preview.png?Signature=secret"),
                    TestEnv::freshDir("pictures"), "render", file, error);
            },
            true },
    };
    for (const auto& caller : callers) {
        SCOPED_TRACE(caller.name);
        if (caller.declared)
            host.set(caller.path, QByteArray(int(kKiB), '{'), caller.cap + 1);
        else
            host.set(caller.path, QByteArray(int(caller.cap + 1), '{'));
        LogCapture log;
        EXPECT_FALSE(caller.request());
        EXPECT_TRUE(log.contains(
            QStringLiteral("E 返回数据超过上限 %1 字节, 已中止请求: %2").arg(caller.cap).arg(host.url(caller.path))))
            << log.lines().join('\n').toStdString();
        EXPECT_FALSE(log.mentions("secret"));
    }
}

} // namespace
