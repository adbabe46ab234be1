/*
 * Runs moto as a child process and prepares it for signed S3 requests. start() launches it on a
 * free port, then setUp() creates a user, policy, access key and bucket over HTTP. The key pair
 * moto returns replaces the placeholder one, and later requests from the base class are signed
 * with it.
 */
#include "moto_server.h"

#include <QProcess>
#include <QUrl>
#include <QXmlStreamReader>

namespace {

// The requests that set up the user, its policy, its key and the bucket.
constexpr int kSetUpRequests = 4;

// Gives the text of the first element with this local name, or an empty string when the XML has
// none or breaks off before it.
QString elementText(const QByteArray& xml, const char* name)
{
    QXmlStreamReader reader(xml);
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == QLatin1String(name))
            return reader.readElementText();
    }
    return {};
}

} // namespace

bool MotoServer::installed()
{
    QProcess probe;
    probe.start("python3", { "-c", "import moto.server" });
    return probe.waitForFinished(60000) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0;
}

bool MotoServer::start(const QString& bucket)
{
    bucketName = bucket;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // moto leaves this many requests unchecked, so the number must equal the requests setUp()
    // sends. Were it larger, the first requests of a test would escape the signature check.
    environment.insert("INITIAL_NO_AUTH_ACTION_COUNT", QString::number(kSetUpRequests));
    if (!launch("python3", { "-m", "moto.server", "-H", "127.0.0.1", "-p", "0" },
            QStringLiteral("Running on http://127\\.0\\.0\\.1:(\\d+)"), environment))
        return false;
    return setUp(bucket);
}

bool MotoServer::setUp(const QString& bucket)
{
    // Unchecked requests still need a well-formed signature to be routed.
    keyId = QStringLiteral("SETUP");
    secret = QStringLiteral("SETUP");
    const QString iam = endpoint() + "/";
    const QByteArray form = "application/x-www-form-urlencoded";
    const QByteArray policy = QUrl::toPercentEncoding(
        R"({"Version":"2012-10-17","Statement":[{"Effect":"Allow","Action":"s3:*","Resource":"*"}]})");
    const Answer user = request("POST", iam, "Action=CreateUser&UserName=tester&Version=2010-05-08", form, "iam");
    const Answer grant = request("POST", iam,
        "Action=PutUserPolicy&UserName=tester&PolicyName=s3&PolicyDocument=" + policy + "&Version=2010-05-08", form,
        "iam");
    const Answer key = request("POST", iam, "Action=CreateAccessKey&UserName=tester&Version=2010-05-08", form, "iam");
    const Answer made = request("PUT", endpoint() + "/" + bucket);
    // Replaced only after the fourth request, because request() signs with whatever keyId and
    // secret hold at the time.
    keyId = elementText(key.body, "AccessKeyId");
    secret = elementText(key.body, "SecretAccessKey");
    if (user.status != 200 || grant.status != 200 || key.status != 200 || made.status != 200 || keyId.isEmpty()) {
        error = "moto set-up failed: " + QString::fromUtf8(user.body + grant.body + key.body + made.body);
        stop();
        return false;
    }
    return true;
}
