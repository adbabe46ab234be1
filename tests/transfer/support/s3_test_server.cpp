/*
 * Manages an S3 server's child process and talks to it through libcurl. A subclass's start() sets
 * the bucket and keys and calls launch(), which finds the port by polling the server's log. The
 * object and upload helpers build addresses from that port and go through request(), which signs
 * with the current keyId and secret. They are therefore of use only after a successful start.
 */
#include "s3_test_server.h"

#include "test_env.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QRegularExpression>
#include <QThread>
#include <QUrl>
#include <QXmlStreamReader>

#include <curl/curl.h>

namespace {

// curl treats any return value other than the number of bytes it handed over as a write error and
// aborts the transfer.
size_t collectBody(char* data, size_t size, size_t count, void* target)
{
    static_cast<QByteArray*>(target)->append(data, int(size * count));
    return size * count;
}

// Slashes stay as they are, so that the key keeps its path form: "a b/c" becomes "a%20b/c".
QString encodedKey(const QString& key)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(key, "/"));
}

} // namespace

S3TestServer::~S3TestServer()
{
    stop();
}

void S3TestServer::stop()
{
    // A polite terminate comes first, with five seconds to exit, then a kill. Calling this again,
    // as the destructor does after an explicit stop(), does nothing once the process has ended.
    if (process.state() != QProcess::NotRunning) {
        process.terminate();
        if (!process.waitForFinished(5000)) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
}

bool S3TestServer::launch(const QString& program, const QStringList& arguments, const QString& listening,
    const QProcessEnvironment& environment)
{
    dataDir = TestEnv::freshDir("s3");
    const QString log = dataDir + "/server.log";
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    // The server's log goes to a file: an unread pipe would fill up and stall
    // it while a test waits for a transfer program.
    process.setStandardOutputFile(log);
    process.start(program, arguments);
    if (!process.waitForStarted(10000)) {
        error = program + ": " + process.errorString();
        return false;
    }
    const QRegularExpression pattern(listening);
    // Only a server that never listens ends this wait: a busy machine may take
    // long over a Python start.
    QDeadlineTimer deadline(180000);
    // Each round reads the whole log again, so a line that was half written last time is matched
    // once complete. The loop also ends early when the process exits by itself.
    while (!deadline.hasExpired() && process.state() == QProcess::Running) {
        QFile file(log);
        if (file.open(QIODevice::ReadOnly)) {
            const QRegularExpressionMatch match = pattern.match(QString::fromUtf8(file.readAll()));
            if (match.hasMatch()) {
                serverPort = quint16(match.captured(1).toUInt());
                return true;
            }
        }
        QThread::msleep(50);
    }
    // The log is the only record of why the server failed, so its text goes into the error.
    QFile file(log);
    file.open(QIODevice::ReadOnly);
    error = program + " did not start listening: " + QString::fromUtf8(file.readAll());
    stop();
    return false;
}

QString S3TestServer::objectUrl(const QString& key) const
{
    return endpoint() + "/" + bucketName + "/" + encodedKey(key);
}

S3TestServer::Answer S3TestServer::request(const QByteArray& method, const QString& url, const QByteArray& body,
    const QByteArray& contentType, const QString& service) const
{
    Answer answer;
    CURL* curl = curl_easy_init();
    curl_slist* headers = curl_slist_append(nullptr, "x-amz-content-sha256: UNSIGNED-PAYLOAD");
    if (!contentType.isEmpty())
        headers = curl_slist_append(headers, ("Content-Type: " + contentType).constData());
    const QByteArray address = url.toUtf8();
    // Names the signing scheme, region and service for curl, for example "aws:amz:us-east-1:s3".
    const QByteArray provider = "aws:amz:" + region().toUtf8() + ":" + service.toUtf8();
    curl_easy_setopt(curl, CURLOPT_URL, address.constData());
    curl_easy_setopt(curl, CURLOPT_AWS_SIGV4, provider.constData());
    // curl copies string options such as these, so the temporaries may go at the end of the
    // statement.
    curl_easy_setopt(curl, CURLOPT_USERNAME, keyId.toUtf8().constData());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, secret.toUtf8().constData());
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.constData());
    if (!body.isEmpty() || method == "PUT" || method == "POST") {
        // Unlike the other strings, POSTFIELDS is not copied; body has to stay alive until
        // curl_easy_perform returns. The custom method above keeps a PUT from going out as POST,
        // and an empty PUT or POST still gets a body of length zero.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.constData());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
    }
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &collectBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer.body);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 60L);
    // When the transfer fails the status stays 0, which no caller can mistake for an HTTP answer.
    if (curl_easy_perform(curl) == CURLE_OK)
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answer.status);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return answer;
}

std::optional<QByteArray> S3TestServer::readObject(const QString& key) const
{
    const Answer answer = request("GET", objectUrl(key));
    if (answer.status != 200)
        return std::nullopt;
    return answer.body;
}

bool S3TestServer::putObject(const QString& key, const QByteArray& data) const
{
    return request("PUT", objectUrl(key), data, "application/octet-stream").status == 200;
}

std::optional<QStringList> S3TestServer::pendingUploads() const
{
    const Answer answer = request("GET", endpoint() + "/" + bucketName + "?uploads=");
    if (answer.status != 200)
        return std::nullopt;
    QStringList ids;
    QXmlStreamReader reader(answer.body);
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == QLatin1String("UploadId"))
            ids << reader.readElementText();
    }
    return ids;
}
