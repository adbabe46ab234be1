#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QMap>
#include <QString>

namespace httplib {
struct Request;
struct Response;
} // namespace httplib

namespace render_standin {

class CallGate;

// The HTTP side of the gate and the replies of the web host. Every reply is
// sent whole with its exact Content-Length.
class HttpExchange
{
public:
    HttpExchange() = delete;

    // The request as the record shows it: query, content type, and the body
    // as "json", "form" or "body" text (or "bodyBase64" when not text).
    static QJsonObject describe(const httplib::Request& request);
    // Lets a request through the gate: false when a fault has answered it
    // already; refusal receives the message of a refusal fault (true is
    // returned then, the route answers with its own refusal).
    static bool admit(CallGate& gate, const httplib::Request& request, httplib::Response& response, QString& refusal,
        const QJsonObject& extraFields = QJsonObject());

    // admit() for the web host's pages and pictures: a refusal is answered
    // here with its text and status 500. True when the route is to answer.
    static bool admitPage(CallGate& gate, const httplib::Request& request, httplib::Response& response);

    static void reply(httplib::Response& response, const QByteArray& body, const char* contentType, int status = 200);
    // Makes the server answer the request whole, whatever Range it asked for.
    static void ignoreRanges(const httplib::Request& request);
    // A file: the server answers a single byte range with 206 and that range.
    static void replyFile(httplib::Response& response, const QByteArray& data, const char* contentType);
    static void replyJson(httplib::Response& response, const QJsonObject& json, int status = 200);
    // Announces a whole answer, sends part of it and closes the connection.
    static void drop(httplib::Response& response);

    // A form body ("key=value" pairs joined by "&") decoded as a form server
    // decodes it: "+" as a blank and percent-escapes as UTF-8.
    static QMap<QString, QString> formFields(const std::string& body);
};

} // namespace render_standin
