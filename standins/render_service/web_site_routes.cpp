/*
 * Answers the web site's GET requests with JSON, shelf files, small HTML pages, drawn PNG images
 * and a redirect to object storage. install() ties each path to a member handler, and each handler
 * returns at once when admitted() turns the request away. Past that gate, files come from the
 * shelf, while accounts, tasks and addresses come from the shared context. The fault switch for
 * wrong MD5 values is looked up on each use, so it affects both the script query and the served
 * MD5 texts.
 */
#include "web_site_routes.h"

#include "account_registry.h"
#include "call_gate.h"
#include "fault_switches.h"
#include "file_shelf.h"
#include "http_exchange.h"
#include "object_storage_client.h"
#include "picture_maker.h"
#include "public_addresses.h"
#include "standin_config.h"
#include "task_book.h"

#include <httplib.h>

#include <QDateTime>
#include <QLocale>

namespace render_standin {

namespace {

// One row of the page table: a request belongs to it when the path is equal and, if page is set,
// the query value too.
struct PageEntry
{
    const char* path;
    const char* page; // the "page" query value; nullptr for any
    const char* title;
    const char* tokenKey; // nullptr: a page without sign-in
};

// page() takes the first row that fits. The toPage rows share one path and differ only in the page
// value, so an unknown value there fits no row and ends in the 404. The sign-in token travels as
// "sessionToken" on toPage but as "token" on auth.
const PageEntry kPages[] = {
    { "/member/passport/toPage", "userPay", "充值", "sessionToken" },
    { "/member/passport/toPage", "userRenderTicket", "渲染券", "sessionToken" },
    { "/member/passport/toPage", "userPayTicket", "充值券", "sessionToken" },
    { "/member/passport/toPage", "userNotice", "用户须知", "sessionToken" },
    { "/member/passport/auth", nullptr, "活动", "token" },
    { "/index/index/activity", nullptr, "活动", nullptr },
    { "/member/passport/findpwd", nullptr, "找回密码", nullptr },
    { "/index/index/vip", nullptr, "VIP等级规则", nullptr },
    { "/orvisa.html", nullptr, "漫游", nullptr },
};

// Both values are escaped because the text can carry the uid from the query. The two-argument
// arg() fills both places in one pass, so a "%2" inside the title would stay as it is.
QByteArray html(const QString& title, const QString& text)
{
    return QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>%1</title></head>"
                          "<body><h1>%1</h1><p>%2</p></body></html>")
        .arg(title.toHtmlEscaped(), text.toHtmlEscaped())
        .toUtf8();
}

// An absent parameter gives an empty string, which the toInt() and toLongLong() calls on it turn
// into 0.
QString param(const httplib::Request& request, const char* key)
{
    return QString::fromStdString(request.get_param_value(key));
}

// If-None-Match decides when it is sent; else If-Modified-Since.
bool unchanged(const httplib::Request& request, const FileShelf::Validators& validators)
{
    if (request.has_header("If-None-Match")) {
        // The header may list several tags, as in "a", "b"; splitting at the comma leaves a space
        // before the second, hence the trimming. The quotes are part of the tag and are compared
        // with it.
        for (const QByteArray& tag : QByteArray::fromStdString(request.get_header_value("If-None-Match")).split(','))
            if (tag.trimmed() == validators.etag || tag.trimmed() == "*")
                return true;
        // A tag list without a match settles it: the date is not consulted, even when it would say
        // the copy is current.
        return false;
    }
    if (!request.has_header("If-Modified-Since"))
        return false;
    QString since = QString::fromStdString(request.get_header_value("If-Modified-Since")).trimmed();
    since.chop(4); // " GMT"
    // The C locale reads the English day and month names whatever the system's language. "Wed, 21
    // Oct 2015 07:28:00 GMT" arrives here without its last four characters, which the format has
    // no place for.
    QDateTime asked = QLocale::c().toDateTime(since, QStringLiteral("ddd, dd MMM yyyy HH:mm:ss"));
    // The parsed value counts as local time; this relabels the same clock reading as UTC without
    // shifting it.
    asked.setTimeSpec(Qt::UTC);
    // A date that cannot be parsed means changed, so the whole file is sent. Equal seconds count
    // as unchanged.
    return asked.isValid() && asked.toSecsSinceEpoch() >= validators.modifiedSecs;
}

} // namespace

WebSiteRoutes::WebSiteRoutes(ServiceContext& context, FileShelf& shelf, const ObjectStorageClient& storage)
    : _context(context)
    , _shelf(shelf)
    , _storage(storage)
{
}

void WebSiteRoutes::install(httplib::Server& server)
{
    // Wraps a member function as the callable that the server stores. It captures this, so the
    // object must outlive the server's use of the routes.
    const auto bind = [this](void (WebSiteRoutes::*handler)(const httplib::Request&, httplib::Response&)) {
        return [this, handler](const httplib::Request& request, httplib::Response& response) {
            (this->*handler)(request, response);
        };
    };
    server.Get("/service/addr.json", bind(&WebSiteRoutes::discovery));
    server.Get("/api/client_v2/maxScript", bind(&WebSiteRoutes::scriptQuery));
    // Raw-string paths are regular expressions; image() and preview() read their groups from
    // request.matches.
    server.Get(R"(/(update|files)/.+)", bind(&WebSiteRoutes::servedFile));
    server.Get("/member/task/downloadsource", bind(&WebSiteRoutes::sourceDownload));
    server.Get(R"(/images/(avatar|customer|advert)\.png)", bind(&WebSiteRoutes::image));
    server.Get(R"(/preview/([^/]+)/(preview|progress)\.png)", bind(&WebSiteRoutes::preview));
    // The path shared by several rows is registered once per row, always with the same handler,
    // which finds the right row itself.
    for (const PageEntry& entry : kPages)
        server.Get(entry.path, bind(&WebSiteRoutes::page));
}

bool WebSiteRoutes::admitted(const httplib::Request& request, httplib::Response& response)
{
    return HttpExchange::admitPage(_context.gate, request, response);
}

QString WebSiteRoutes::md5Text(const QByteArray& data) const
{
    // The false value has the length of a real hex digest, 32 characters, so it still looks well
    // formed.
    return _context.gate.faults().wrongMd5() ? QString(32, '0') : FileShelf::md5Hex(data);
}

void WebSiteRoutes::discovery(const httplib::Request& request, httplib::Response& response)
{
    if (!admitted(request, response))
        return;
    const PublicAddresses& addresses = _context.addresses;
    HttpExchange::replyJson(
        response, { { "bs", addresses.target(addresses.business) }, { "lbs", addresses.target(addresses.file) } });
}

void WebSiteRoutes::scriptQuery(const httplib::Request& request, httplib::Response& response)
{
    if (!admitted(request, response))
        return;
    // A missing or unreadable "ver" becomes 0, so any release numbered above 0 is then offered.
    const qint64 installed = param(request, "ver").toLongLong();
    const FileShelf::ScriptRelease release = _shelf.script();
    QByteArray package;
    // Only a strictly newer release counts: with 5 installed, release 5 gives no update and 6
    // does. A package that cannot be read is also answered as no update, since there would be no
    // content to take the MD5 of.
    if (release.version > installed && _shelf.read(release.file, package)) {
        HttpExchange::replyJson(response,
            { { "update", true }, { "downloadUrl", _context.addresses.webBase() + '/' + release.file },
                { "md5", md5Text(package) } });
        return;
    }
    HttpExchange::replyJson(response, { { "update", false }, { "downloadUrl", "" }, { "md5", "" } });
}

void WebSiteRoutes::servedFile(const httplib::Request& request, httplib::Response& response)
{
    if (!admitted(request, response))
        return;
    // Drops the leading slash: "/update/a.pkg" becomes "update/a.pkg", the name the shelf is asked
    // for.
    const QString relative = QString::fromStdString(request.path).mid(1);
    QByteArray data;
    if (relative.endsWith(".dat")) {
        // An MD5 text that was not published is made from its package.
        QByteArray package;
        bool found = _shelf.read(relative, data);
        // A published text wins; otherwise "update/a.dat" is answered with the digest of
        // "update/a.pkg".
        if (!found && _shelf.read(relative.chopped(4) + ".pkg", package)) {
            data = FileShelf::md5Hex(package).toLatin1();
            found = true;
        }
        if (found) {
            // The fault replaces a published text as well as a computed one.
            HttpExchange::replyFile(
                response, _context.gate.faults().wrongMd5() ? QByteArray(32, '0') : data, "text/plain");
            return;
        }
    } else if (const FileShelf::Validators validators = _shelf.validators(relative); !validators.etag.isEmpty()) {
        // As a static server answers: with validators, and 304 without a
        // body to a request whose copy is current.
        response.set_header("ETag", validators.etag.toStdString());
        response.set_header("Last-Modified", validators.lastModified.toStdString());
        // Decided before the content is read, so a current copy costs no file read here.
        if (unchanged(request, validators)) {
            HttpExchange::ignoreRanges(request);
            response.status = 304;
            return;
        }
        if (_shelf.read(relative, data)) {
            HttpExchange::replyFile(response, data, "application/octet-stream");
            return;
        }
    }
    // Reached when a .dat has neither text nor package, when the shelf has no ETag for the name,
    // or when reading the file fails.
    HttpExchange::ignoreRanges(request);
    HttpExchange::reply(response, "not found", "text/plain", 404);
}

void WebSiteRoutes::page(const httplib::Request& request, httplib::Response& response)
{
    if (!admitted(request, response))
        return;
    for (const PageEntry& entry : kPages) {
        if (request.path != entry.path || (entry.page != nullptr && param(request, "page") != entry.page))
            continue;
        const QString title = QString::fromUtf8(entry.title);
        if (entry.tokenKey == nullptr) {
            HttpExchange::reply(response, html(title, title), "text/html; charset=utf-8");
        } else if (_context.accounts.tokenValid(param(request, "uid").toInt(), param(request, entry.tokenKey))) {
            HttpExchange::reply(response, html(title, QString::fromUtf8("已登录: ") + param(request, "uid")),
                "text/html; charset=utf-8");
        } else {
            HttpExchange::reply(
                response, html(title, QString::fromUtf8("登录信息无效")), "text/html; charset=utf-8", 403);
        }
        return;
    }
    HttpExchange::reply(response, html("404", "not found"), "text/html; charset=utf-8", 404);
}

void WebSiteRoutes::sourceDownload(const httplib::Request& request, httplib::Response& response)
{
    if (!admitted(request, response))
        return;
    const int userId = param(request, "uid").toInt();
    const std::optional<TaskInfo> task = _context.tasks.find(param(request, "task_id"));
    // A bad token, an unknown task and another user's task share one 403.
    if (!_context.accounts.tokenValid(userId, param(request, "token")) || !task || task->userId != userId) {
        HttpExchange::reply(
            response, html("403", QString::fromUtf8("登录信息无效或任务不存在")), "text/html; charset=utf-8", 403);
        return;
    }
    // The client fetches the scene from object storage itself; its bytes do not pass through this
    // server.
    response.set_redirect(_storage.objectUrl(_context.config.storage.uploadBucket, task->resourceKey).toStdString());
}

void WebSiteRoutes::image(const httplib::Request& request, httplib::Response& response)
{
    if (!admitted(request, response))
        return;
    // Group 1 is the bare name: "avatar" for "/images/avatar.png".
    const QString name = QString::fromStdString(request.matches[1]);
    HttpExchange::reply(
        response, PictureMaker::png(name, name == "advert" ? QSize(400, 120) : QSize(160, 160)), "image/png");
}

void WebSiteRoutes::preview(const httplib::Request& request, httplib::Response& response)
{
    if (!admitted(request, response))
        return;
    const QString taskId = QString::fromStdString(request.matches[1]);
    const std::optional<TaskInfo> task = _context.tasks.find(taskId);
    if (!task) {
        HttpExchange::reply(response, "not found", "text/plain", 404);
        return;
    }
    const bool progress = request.matches[2] == "progress";
    // Both pictures are drawn from the task id. Only the progress bar gets the task's progress,
    // with any fraction cut off; the preview passes -1 in its place.
    HttpExchange::reply(response,
        PictureMaker::png(taskId, progress ? QSize(320, 40) : QSize(480, 270), progress ? int(task->progress) : -1),
        "image/png");
}

} // namespace render_standin
