/*
 * Turns HTTP requests into JSON fields for the gate, acts on the gate's verdict and writes the
 * replies. A route calls admit() or admitPage() first and goes on only when it gets true; after
 * false the response is already filled. With admit() the route must also look at refusal, because
 * a refusal returns true. All functions are static and work on the request and response of the
 * caller.
 */
#include "http_exchange.h"

#include "call_gate.h"

#include <QJsonDocument>
#include <QUrl>
#include <QUrlQuery>

#include <httplib.h>

namespace render_standin {

QMap<QString, QString> HttpExchange::formFields(const std::string& body)
{
    // As a form server reads it: "+" is a blank, then percent-decoding as UTF-8.
    const auto decoded = [](QByteArray text) { return QUrl::fromPercentEncoding(text.replace('+', ' ')); };
    QMap<QString, QString> fields;
    // Splitting comes before decoding, so an escaped "&" or "=" stays inside its value:
    // "a=1+2&b&c=%26" gives a "1 2", b an empty string and c "&". When a key is repeated, the last
    // value stays.
    for (const QByteArray& pair : QByteArray::fromStdString(body).split('&')) {
        if (pair.isEmpty())
            continue;
        // Only the first "=" separates, so "k=x=y" gives k the value "x=y".
        const int equals = pair.indexOf('=');
        if (equals < 0)
            fields.insert(decoded(pair), QString());
        else
            fields.insert(decoded(pair.left(equals)), decoded(pair.mid(equals + 1)));
    }
    return fields;
}

QJsonObject HttpExchange::describe(const httplib::Request& request)
{
    QJsonObject fields;
    // The URL's own query (the server also files form fields among its params).
    QJsonObject query;
    const QString target = QString::fromStdString(request.target);
    if (target.contains('?')) {
        for (const auto& [key, value] : QUrlQuery(target.mid(target.indexOf('?') + 1)).queryItems(QUrl::FullyDecoded))
            query.insert(key, value);
        fields.insert("query", query);
    }
    const std::string type = request.get_header_value("Content-Type");
    if (!type.empty())
        fields.insert("contentType", QString::fromStdString(type));
    if (request.body.empty())
        return fields;

    const QByteArray body = QByteArray::fromStdString(request.body);
    const QJsonDocument json = QJsonDocument::fromJson(body);
    // Matching just the start of the type lets a suffix such as "; charset=utf-8" pass. JSON that
    // does not parse, or is an array, falls through to the raw body below.
    if (type.rfind("application/json", 0) == 0 && json.isObject()) {
        fields.insert("json", json.object());
    } else if (type.rfind("application/x-www-form-urlencoded", 0) == 0) {
        QJsonObject form;
        const QMap<QString, QString> pairs = formFields(request.body);
        for (auto it = pairs.begin(); it != pairs.end(); ++it)
            form.insert(it.key(), it.value());
        fields.insert("form", form);
    } else {
        const QString text = QString::fromUtf8(body);
        // Invalid UTF-8 decodes to replacement characters, so encoding it again gives other bytes
        // than the body. That comparison tells text from binary; a NUL byte also counts as binary.
        if (text.toUtf8() == body && !body.contains('\0'))
            fields.insert("body", text);
        else
            fields.insert("bodyBase64", QString::fromLatin1(body.toBase64()));
    }
    return fields;
}

bool HttpExchange::admit(CallGate& gate, const httplib::Request& request, httplib::Response& response, QString& refusal,
    const QJsonObject& extraFields)
{
    QJsonObject fields = describe(request);
    // insert() replaces, so an extra field wins over a described one of the same name, and
    // httpMethod, set last, wins over both.
    for (auto it = extraFields.begin(); it != extraFields.end(); ++it)
        fields.insert(it.key(), it.value());
    fields.insert("httpMethod", QString::fromStdString(request.method));
    const GateVerdict verdict = gate.enter("http", QString::fromStdString(request.path), fields);
    switch (verdict.kind) {
    case GateVerdict::Fail:
        // This matters for /update/ and /files/, where HttpFront leaves the ranges in place: the
        // error text would otherwise be sliced like a file.
        ignoreRanges(request);
        reply(response, "service unavailable", "text/plain", 503);
        return false;
    case GateVerdict::Drop:
        drop(response);
        return false;
    case GateVerdict::Refuse:
        ignoreRanges(request);
        // refusal is written in this case alone, so the caller must pass in an empty string and
        // test it before serving.
        refusal = verdict.refusal;
        return true;
    case GateVerdict::Serve:
    case GateVerdict::Hang: // not given over HTTP
        return true;
    }
    return true;
}

bool HttpExchange::admitPage(CallGate& gate, const httplib::Request& request, httplib::Response& response)
{
    QString refusal;
    if (!admit(gate, request, response, refusal))
        return false;
    // admit() returned true, so nothing has been answered yet; the refusal text has to be sent
    // here before the route is told to stop.
    if (!refusal.isEmpty()) {
        reply(response, refusal.toUtf8(), "text/plain; charset=utf-8", 500);
        return false;
    }
    return true;
}

void HttpExchange::reply(httplib::Response& response, const QByteArray& body, const char* contentType, int status)
{
    response.status = status;
    response.set_content(body.constData(), size_t(body.size()), contentType);
}

void HttpExchange::ignoreRanges(const httplib::Request& request)
{
    // The server slices any body by the request's ranges; the request object
    // is the server's own and only handed out as const.
    const_cast<httplib::Request&>(request).ranges.clear();
}

void HttpExchange::replyFile(httplib::Response& response, const QByteArray& data, const char* contentType)
{
    // The status stays unset so that the server picks 200 or 206.
    response.set_content(data.constData(), size_t(data.size()), contentType);
}

void HttpExchange::replyJson(httplib::Response& response, const QJsonObject& json, int status)
{
    reply(response, QJsonDocument(json).toJson(QJsonDocument::Compact), "application/json; charset=utf-8", status);
}

void HttpExchange::drop(httplib::Response& response)
{
    // Static because the provider runs after drop() has returned. The header announces 256 bytes
    // and 128 are sent, so the client sees a body cut short under status 200.
    static const std::string announced(256, ' ');
    response.status = 200;
    response.set_content_provider(
        announced.size(), "application/json", [](size_t offset, size_t, httplib::DataSink& sink) {
            if (offset == 0)
                sink.write(announced.data(), announced.size() / 2);
            // Ending the provider unfinished makes the server close the connection.
            return false;
        });
}

} // namespace render_standin
