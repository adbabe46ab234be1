#include "control_routes.h"

#include "fault_switches.h"
#include "file_shelf.h"
#include "http_exchange.h"
#include "request_recorder.h"

#include <QJsonDocument>

#include <httplib.h>

namespace render_standin {

ControlRoutes::ControlRoutes(
    RequestRecorder& recorder, FaultSwitches& faults, FileShelf& shelf, std::function<void()> step)
    : _recorder(recorder)
    , _faults(faults)
    , _shelf(shelf)
    , _step(std::move(step))
{
}

void ControlRoutes::install(httplib::Server& server)
{
    using httplib::Request;
    using httplib::Response;
    server.Get("/__record", [this](const Request&, Response& response) {
        HttpExchange::reply(response, _recorder.jsonLines(), "application/x-ndjson");
    });
    server.Delete("/__record", [this](const Request&, Response& response) {
        _recorder.clear();
        HttpExchange::replyJson(response, { { "ok", true } });
    });
    const auto faults = [this](const Request& request, Response& response) { this->faults(request, response); };
    server.Get("/__faults", faults);
    server.Post("/__faults", faults);
    server.Put("/__faults", faults);
    // The group captures everything after the prefix, slashes included: "/__files/update/a.pkg"
    // stores "update/a.pkg".
    server.Put(
        R"(/__files/(.+))", [this](const Request& request, Response& response) { storeFile(request, response); });
    server.Post("/__script", [this](const Request& request, Response& response) { publishScript(request, response); });
    server.Post("/__step", [this](const Request&, Response& response) {
        // Runs on the thread that serves the request, so the answer goes out only once the step
        // has returned.
        _step();
        HttpExchange::replyJson(response, { { "ok", true } });
    });
}

void ControlRoutes::faults(const httplib::Request& request, httplib::Response& response)
{
    // A GET skips the change and falls through to the shared answer, so every accepted request
    // returns the faults as they stand afterwards.
    if (request.method != "GET") {
        const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(request.body));
        if (!document.isObject()) {
            HttpExchange::replyJson(response, { { "error", "the body must be a JSON object" } }, 400);
            return;
        }
        if (request.method == "PUT")
            _faults.replace(document.object());
        else
            _faults.merge(document.object());
    }
    HttpExchange::replyJson(response, _faults.toJson());
}

void ControlRoutes::storeFile(const httplib::Request& request, httplib::Response& response)
{
    QString error;
    if (!_shelf.store(QString::fromStdString(request.matches[1]), QByteArray::fromStdString(request.body), error)) {
        HttpExchange::replyJson(response, { { "error", error } }, 400);
        return;
    }
    HttpExchange::replyJson(response, { { "ok", true } });
}

void ControlRoutes::publishScript(const httplib::Request& request, httplib::Response& response)
{
    FileShelf::ScriptRelease release;
    // A missing or non-numeric version converts to 0, which the check for a positive version then
    // turns down.
    release.version = QString::fromStdString(request.get_param_value("version")).toLongLong();
    release.file = QString::fromStdString(request.get_param_value("file"));
    QByteArray data;
    // The read both proves that the file is stored and supplies the bytes for the MD5 in the
    // answer. It comes before setScript, so a bad request leaves the current release in place.
    if (release.version <= 0 || !_shelf.read(release.file, data)) {
        HttpExchange::replyJson(response, { { "error", "needs a positive version and a stored file" } }, 400);
        return;
    }
    _shelf.setScript(release);
    HttpExchange::replyJson(response, { { "ok", true }, { "md5", FileShelf::md5Hex(data) } });
}

} // namespace render_standin
