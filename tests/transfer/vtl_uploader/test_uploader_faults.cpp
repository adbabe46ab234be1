// The upload program against a scripted storage that fails on purpose.
#include "scripted_http_server.h"
#include "test_env.h"
#include "upload_fixture.h"

#include <QAtomicInt>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <atomic>

using namespace UploadFixture;

namespace {

const QByteArray kInternalError = "<?xml version=\"1.0\"?><Error><Code>InternalError</Code>"
                                  "<Message>We encountered an internal error.</Message></Error>";

// A multipart-upload storage; failPart and failComplete choose what breaks,
// partDelay(number) holds a part's answer back, silent names the steps
// ("create", "part", "complete", "abort") that are never answered,
// keepAliveComplete sends the completion's answer a blank at a time first,
// one every keepAliveMs, and partAnswer, when set, answers the parts.
struct ScriptedStorage
{
    int failPart = 0;
    bool failComplete = false;
    int keepAliveComplete = 0;
    int keepAliveMs = 400;
    std::function<int(int)> partDelay = [](int) { return 0; };
    QSet<QByteArray> silent;
    std::function<ScriptedResponse(const ScriptedRequest&)> partAnswer;
    QAtomicInt uploads;

    static QByteArray step(const ScriptedRequest& request, const QUrlQuery& query)
    {
        if (request.method == "POST")
            return query.hasQueryItem("uploads") ? "create" : "complete";
        return request.method == "PUT" ? "part" : request.method == "DELETE" ? "abort" : "";
    }

    ScriptedResponse answer(const ScriptedRequest& request)
    {
        const QUrlQuery query(QUrl::fromEncoded("http://x" + request.target));
        if (silent.contains(step(request, query))) {
            ScriptedResponse none;
            none.silent = true;
            return none;
        }
        if (request.method == "PUT" && partAnswer)
            return partAnswer(request);
        if (request.method == "POST" && query.hasQueryItem("uploads")) {
            const QByteArray id = "upload-" + QByteArray::number(uploads.fetchAndAddOrdered(1) + 1);
            return { 200, {},
                "<InitiateMultipartUploadResult><UploadId>" + id + "</UploadId></InitiateMultipartUploadResult>" };
        }
        if (request.method == "PUT") {
            const int number = query.queryItemValue("partNumber").toInt();
            if (number == failPart)
                return { 500, {}, kInternalError };
            ScriptedResponse response { 200, { { "ETag", "\"etag-" + QByteArray::number(number) + "\"" } }, {} };
            response.delayMs = partDelay(number);
            return response;
        }
        if (request.method == "POST" && keepAliveComplete > 0) {
            // S3 sends blanks while it joins the parts of a large upload.
            ScriptedResponse response { 200, {}, {} };
            for (int i = 0; i < keepAliveComplete; ++i)
                response.laterPieces << " ";
            response.laterPieces << "<CompleteMultipartUploadResult/>";
            response.pieceDelayMs = keepAliveMs;
            return response;
        }
        if (request.method == "POST")
            return { 200, {}, failComplete ? kInternalError : QByteArray("<CompleteMultipartUploadResult/>") };
        if (request.method == "DELETE")
            return { 204, {}, {} };
        return { 400, {}, {} };
    }
};

QList<ScriptedRequest> requestsOf(const ScriptedHttpServer& server, const QByteArray& method)
{
    QList<ScriptedRequest> found;
    for (const ScriptedRequest& request : server.requests()) {
        if (request.method == method)
            found << request;
    }
    return found;
}

// The Authorization header that botocore's signer gives each request, with
// the request's own date, for the S3 of region; empty when the machine's
// Python cannot run it.
QStringList botocoreAuthorizations(
    const QList<ScriptedRequest>& requests, const QString& region, const QString& key, const QString& secret)
{
    static const char kSigner[] = R"(
import json, sys
from botocore.auth import S3SigV4Auth
from botocore.awsrequest import AWSRequest
from botocore.credentials import Credentials
job = json.load(sys.stdin)
signer = S3SigV4Auth(Credentials(job["key"], job["secret"]), "s3", job["region"])
for r in job["requests"]:
    request = AWSRequest(method=r["method"], url="http://" + r["host"] + r["target"],
        headers={"Host": r["host"], "X-Amz-Date": r["date"], "X-Amz-Content-SHA256": r["payload"]})
    request.context["timestamp"] = r["date"]
    signature = signer.signature(signer.string_to_sign(request, signer.canonical_request(request)), request)
    print("AWS4-HMAC-SHA256 Credential=%s/%s, SignedHeaders=%s, Signature=%s" % (job["key"],
        signer.credential_scope(request), signer.signed_headers(signer.headers_to_sign(request)), signature))
)";
    QJsonArray list;
    for (const ScriptedRequest& request : requests) {
        list.append(QJsonObject { { "method", QString::fromLatin1(request.method) },
            { "target", QString::fromLatin1(request.target) }, { "host", QString::fromLatin1(request.header("host")) },
            { "date", QString::fromLatin1(request.header("x-amz-date")) },
            { "payload", QString::fromLatin1(request.header("x-amz-content-sha256")) } });
    }
    const QJsonObject job { { "region", region }, { "key", key }, { "secret", secret }, { "requests", list } };
    // The Python first on the path may be one of its own without botocore;
    // the distribution's then has it (python3-botocore).
    QByteArray errors;
    for (const QString& interpreter : { QStringLiteral("python3"), QStringLiteral("/usr/bin/python3") }) {
        QProcess python;
        python.start(interpreter, { "-c", kSigner });
        python.write(QJsonDocument(job).toJson());
        python.closeWriteChannel();
        if (python.waitForFinished(60000) && python.exitStatus() == QProcess::NormalExit && python.exitCode() == 0)
            return QString::fromUtf8(python.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        python.kill();
        python.waitForFinished(5000);
        errors += interpreter.toUtf8() + ": " + python.readAllStandardError() + "\n";
    }
    ADD_FAILURE() << "botocore's signer: " << errors.constData();
    return {};
}

} // namespace

TEST(UploaderAgainstScriptedStorage, CompletesWithPartsInAscendingOrderWhateverOrderTheyFinish)
{
    ScriptedStorage storage;
    // Part 1 finishes last, part 2 second.
    storage.partDelay = [](int number) { return number == 1 ? 600 : number == 2 ? 300 : 0; };
    ScriptedHttpServer server([&storage](const ScriptedRequest& request) { return storage.answer(request); });
    const QString file = writeFile(TestEnv::freshDir("upload") + "/scene.7z", randomBytes(2 * 5 * kMiB + 1));
    const TransferRun run = upload(settings(server.url(""), "scenes", "tasks/a b.7z", file, "AK", "SK"));

    ASSERT_EQ(run.linesStartingWith("RESULT").value(0), "RESULT SUCCESS NIL") << run.output.constData();
    const QList<ScriptedRequest> creates = requestsOf(server, "POST");
    ASSERT_EQ(creates.size(), 2);
    EXPECT_EQ(creates[0].target, "/scenes/tasks/a%20b.7z?uploads=");
    EXPECT_TRUE(creates[0].header("content-type").isEmpty());
    EXPECT_FALSE(creates[0].header("authorization").isEmpty());
    EXPECT_EQ(creates[0].header("x-amz-content-sha256"), "UNSIGNED-PAYLOAD");

    const QList<ScriptedRequest> parts = requestsOf(server, "PUT");
    ASSERT_EQ(parts.size(), 3);
    for (const ScriptedRequest& part : parts) {
        EXPECT_TRUE(part.target.contains("?partNumber=") && part.target.endsWith("&uploadId=upload-1"))
            << part.target.constData();
        // Waiting for a "100 Continue" would cost a round trip per part.
        EXPECT_FALSE(part.headers.contains("expect")) << part.header("expect").constData();
    }

    const ScriptedRequest& complete = creates[1];
    EXPECT_EQ(complete.target, "/scenes/tasks/a%20b.7z?uploadId=upload-1");
    EXPECT_EQ(complete.header("content-type"), "application/xml");
    QStringList numbers;
    QRegularExpressionMatchIterator it
        = QRegularExpression("<ETag>&quot;etag-(\\d)&quot;</ETag><PartNumber>(\\d)</PartNumber>")
              .globalMatch(complete.body);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        EXPECT_EQ(match.captured(1), match.captured(2));
        numbers << match.captured(2);
    }
    EXPECT_EQ(numbers, QStringList({ "1", "2", "3" })) << complete.body.constData();
    EXPECT_TRUE(requestsOf(server, "DELETE").isEmpty());
}

TEST(UploaderAgainstScriptedStorage, SignsWithAsciiDigitsWhateverTheLocale)
{
    // Some locales write other digits than 0-9; the storage (which a signing
    // test server does not check) wants the date in ASCII digits.
    ScriptedStorage storage;
    ScriptedHttpServer server([&storage](const ScriptedRequest& request) { return storage.answer(request); });
    const QString file = writeFile(TestEnv::freshDir("upload") + "/scene.7z", randomBytes(1000));
    QMap<QString, QString> environment = TransferProgram::quickPauses();
    environment["LC_ALL"] = "fa_IR.UTF-8";
    const TransferRun run = upload(settings(server.url(""), "scenes", "tasks/a.7z", file, "AK", "SK"), environment);

    ASSERT_EQ(run.linesStartingWith("RESULT").value(0), "RESULT SUCCESS NIL") << run.output.constData();
    const QRegularExpression stampForm(QStringLiteral("^[0-9]{8}T[0-9]{6}Z$"));
    ASSERT_FALSE(server.requests().isEmpty());
    for (const ScriptedRequest& request : server.requests()) {
        const QByteArray stamp = request.header("x-amz-date");
        EXPECT_TRUE(stampForm.match(QString::fromLatin1(stamp)).hasMatch()) << stamp.constData();
        EXPECT_TRUE(request.header("authorization").contains("Credential=AK/" + stamp.left(8) + "/us-east-1/s3/"))
            << request.header("authorization").constData();
    }
}

// Storage outside us-east-1 refuses a request signed for another region.
TEST(UploaderAgainstScriptedStorage, SignsEveryRequestForTheStoragesRegion)
{
    for (const QString region : { "eu-central-1", "cn-north-1" }) {
        SCOPED_TRACE(region.toStdString());
        ScriptedStorage storage;
        ScriptedHttpServer server([&storage](const ScriptedRequest& request) { return storage.answer(request); });
        const QString file = writeFile(TestEnv::freshDir("upload") + "/scene.7z", randomBytes(1000));
        QJsonObject arguments = settings(server.url(""), "scenes", "tasks/a b.7z", file, "AKIDEXAMPLE", "se/cr+et");
        arguments["oss_region"] = region;
        const TransferRun run = upload(arguments);
        ASSERT_EQ(run.linesStartingWith("RESULT").value(0), "RESULT SUCCESS NIL") << run.output.constData();

        const QList<ScriptedRequest> requests = server.requests();
        ASSERT_EQ(requests.size(), 3); // create, the part, complete
        const QStringList expected = botocoreAuthorizations(requests, region, "AKIDEXAMPLE", "se/cr+et");
        ASSERT_EQ(expected.size(), requests.size());
        for (int i = 0; i < requests.size(); ++i)
            EXPECT_EQ(requests[i].header("authorization").toStdString(), expected[i].toStdString())
                << requests[i].method.constData() << " " << requests[i].target.constData();
    }
}

TEST(UploaderAgainstScriptedStorage, AFailedTryAbortsItsUploadAndTheNextTryStartsAnew)
{
    const struct
    {
        int failPart;
        bool failComplete;
        const char* errorLine;
    } cases[] = { { 2, false, "ERROR UploadPart 失败 分片2: InternalError" },
        { 0, true, "ERROR CompleteMultipartUpload 失败: InternalError" } };
    for (const auto& c : cases) {
        ScriptedStorage storage;
        storage.failPart = c.failPart;
        storage.failComplete = c.failComplete;
        ScriptedHttpServer server([&storage](const ScriptedRequest& request) { return storage.answer(request); });
        const QString file = writeFile(TestEnv::freshDir("upload") + "/scene.7z", randomBytes(2 * 5 * kMiB + 1));
        const TransferRun run = upload(settings(server.url(""), "scenes", "k.7z", file, "AK", "SK"));

        EXPECT_EQ(run.count(c.errorLine), 10) << run.output.constData();
        const QStringList results = run.linesStartingWith("RESULT");
        ASSERT_EQ(results.size(), 2);
        EXPECT_EQ(results[0], "RESULT FAILURE InternalError: We encountered an internal error.");
        // The error text goes on with the status on the next line.
        EXPECT_TRUE(run.lines.contains("\tstatus code: " + QString(c.failComplete ? "200" : "500")));

        // Ten tries, each with an upload of its own that it aborts.
        QStringList aborted;
        for (const ScriptedRequest& request : requestsOf(server, "DELETE"))
            aborted << QString::fromLatin1(request.target.mid(request.target.indexOf("uploadId=") + 9));
        QStringList created;
        for (int i = 1; i <= 10; ++i)
            created << "upload-" + QString::number(i);
        EXPECT_EQ(aborted, created);
    }
}

TEST(UploaderAgainstScriptedStorage, AFileThatShrinksFailsTheTryWithAReadError)
{
    ScriptedStorage storage;
    const QString file = writeFile(TestEnv::freshDir("upload") + "/scene.7z", randomBytes(5 * 5 * kMiB));
    // The feeder has read three parts and waits to hand on the fourth when the
    // first part arrives; the file then loses its last part and a half.
    QAtomicInt shrunk;
    ScriptedHttpServer server([&](const ScriptedRequest& request) {
        if (request.method == "PUT" && shrunk.testAndSetOrdered(0, 1))
            QFile::resize(file, 3 * 5 * kMiB + 100);
        return storage.answer(request);
    });
    const TransferRun run = upload(settings(server.url(""), "scenes", "k.7z", file, "AK", "SK"));

    EXPECT_EQ(run.count("ERROR 读取分片失败: read " + file + " at "), 1) << run.output.constData();
    EXPECT_EQ(run.linesStartingWith("RESULT").value(0), "RESULT SUCCESS NIL");
    // The second try sees the file as it is now.
    EXPECT_EQ(run.lines.filter(" 分片数量: ").value(1),
        file + " => k.7z 文件大小: " + QString::number(3 * 5 * kMiB + 100) + " 分片数量: 4");
    ASSERT_EQ(requestsOf(server, "DELETE").size(), 1);
    EXPECT_TRUE(requestsOf(server, "DELETE")[0].target.endsWith("uploadId=upload-1"));
    for (const ScriptedRequest& part : requestsOf(server, "PUT"))
        EXPECT_TRUE(part.header("content-type").isEmpty());
}

TEST(UploaderAgainstScriptedStorage, AStorageThatFallsSilentEndsEveryTry)
{
    // Two seconds: long beside what an answered step takes even on a starved
    // machine, short enough for ten silent tries.
    const QString silentFailure = "RESULT FAILURE no data moved for 2000 ms";
    const struct
    {
        QSet<QByteArray> silent;
        int keepAliveComplete;
        const char* errorLine;
        int errors;
        int aborts;
        QString result;
        int stallMs;
    } cases[] = {
        { { "create" }, 0, "ERROR CreateMultipartUpload 失败: no data moved for 2000 ms", 10, 0, silentFailure, 2000 },
        // The abort of the failed try is not answered either.
        { { "part", "abort" }, 0, "ERROR UploadPart 失败 分片", 10, 10, silentFailure, 2000 },
        { { "complete" }, 0, "ERROR CompleteMultipartUpload 失败: no data moved for 2000 ms", 10, 10, silentFailure,
            2000 },
        // A slow answer that keeps moving is no stall, however long it takes:
        // its blanks come 400 ms apart for 4.8 s, longer than the limit, which
        // leaves a starved machine room to deliver each one late.
        { {}, 12, "ERROR", 0, 0, "RESULT SUCCESS NIL", 3000 },
    };
    for (const auto& c : cases) {
        ScriptedStorage storage;
        storage.silent = c.silent;
        storage.keepAliveComplete = c.keepAliveComplete;
        ScriptedHttpServer server([&storage](const ScriptedRequest& request) { return storage.answer(request); });
        const QString file = writeFile(TestEnv::freshDir("upload") + "/scene.7z", randomBytes(2 * 5 * kMiB + 1));
        QMap<QString, QString> environment = TransferProgram::quickPauses();
        environment["VTL_TRANSFER_STALL_TIMEOUT_MS"] = QString::number(c.stallMs);
        // Far beyond ten silent tries; without a limit the program waits forever.
        const TransferRun run = TransferProgram::run("vtl_uploader",
            { TransferProgram::argument(settings(server.url(""), "scenes", "k.7z", file, "AK", "SK")) }, environment,
            240000);

        ASSERT_TRUE(run.finished) << run.output.constData();
        // Every try ends in a stall. On a starved machine an answered step
        // may now and then wait out the short limit as well, so a try may end
        // one step early; most still end at the silent one.
        const int tries = run.lines.filter(" 分片数量: ").size();
        const QString stall = QStringLiteral("no data moved for %1 ms").arg(c.stallMs);
        int stalls = 0;
        for (const QString& line : run.linesStartingWith("ERROR ")) {
            if (!line.startsWith("ERROR AbortMultipartUpload") && line.endsWith(stall))
                ++stalls;
        }
        const int createStalls = run.count("ERROR CreateMultipartUpload 失败: " + stall);
        EXPECT_EQ(tries, c.errors == 0 ? 1 : 10) << run.output.constData();
        // Several parts of a try may stall at once.
        EXPECT_GE(stalls, c.errors) << run.output.constData();
        EXPECT_LE(stalls, 3 * c.errors) << run.output.constData();
        if (c.errors == 0)
            EXPECT_EQ(run.count(c.errorLine), 0) << run.output.constData();
        else
            EXPECT_GT(run.count(c.errorLine), c.errors / 2) << run.output.constData();
        EXPECT_EQ(run.linesStartingWith("RESULT").join('\n').toStdString(), (c.result + '\n' + c.result).toStdString());
        // Each try that got an upload aborts it.
        EXPECT_EQ(requestsOf(server, "DELETE").size(), c.aborts == 0 ? 0 : tries - createStalls);
    }
}

TEST(UploaderAgainstScriptedStorage, AnEntityTagThatIsAnotherDigestFailsThePart)
{
    const struct
    {
        // "md5" and "MD5" stand for the digest of the part's body in hex.
        QByteArray eTag;
        QByteArray encryption;
        bool stored;
    } cases[] = {
        { "\"md5\"", "", true },
        { "\"MD5\"", "", true },
        { "\"0123456789abcdef0123456789abcdef\"", "", false },
        { "\"0123456789abcdef0123456789abcdef\"", "AES256", false },
        // Parts encrypted with a managed key carry tags that are no digest.
        { "\"0123456789abcdef0123456789abcdef\"", "aws:kms", true },
    };
    for (const auto& c : cases) {
        ScriptedStorage storage;
        storage.partAnswer = [&c](const ScriptedRequest& request) {
            const QByteArray md5 = QCryptographicHash::hash(request.body, QCryptographicHash::Md5).toHex();
            ScriptedResponse response { 200,
                { { "ETag", QByteArray(c.eTag).replace("md5", md5).replace("MD5", md5.toUpper()) } }, {} };
            if (!c.encryption.isEmpty())
                response.headers << qMakePair(QByteArray("x-amz-server-side-encryption"), c.encryption);
            return response;
        };
        ScriptedHttpServer server([&storage](const ScriptedRequest& request) { return storage.answer(request); });
        const QString file = writeFile(TestEnv::freshDir("upload") + "/scene.7z", randomBytes(5 * kMiB + 1));
        const TransferRun run = upload(settings(server.url(""), "scenes", "k.7z", file, "AK", "SK"));

        const QString result = run.linesStartingWith("RESULT").value(0);
        EXPECT_TRUE(result.startsWith(c.stored ? "RESULT SUCCESS NIL"
                                               : "RESULT FAILURE the part was stored with MD5 "
                                                 "0123456789abcdef0123456789abcdef, not the MD5 "))
            << c.eTag.constData() << " " << c.encryption.constData() << "\n"
            << run.output.constData();
    }
}

// A slow uplink: the storage takes the part's bytes at about 0.15 MiB/s, so
// sending the part takes about twice the stall limit while bytes keep moving.
// The limit leaves a starved machine room for a long pause between two reads:
// at a load of 40 the storage's thread, waiting for the CPU, held the window
// shut for more than 8 s.
TEST(UploaderAgainstScriptedStorage, APartSentMoreSlowlyThanTheStallLimitIsNoStall)
{
    constexpr int kStallMs = 15000;
    ScriptedStorage storage;
    QElapsedTimer clock;
    clock.start();
    std::atomic<qint64> createdAt { -1 };
    std::atomic<qint64> partAt { -1 };
    ScriptedHttpServer server(
        [&](const ScriptedRequest& request) {
            if (request.method == "POST" && createdAt < 0)
                createdAt = clock.elapsed();
            if (request.method == "PUT")
                partAt = clock.elapsed();
            return storage.answer(request);
        },
        1536);
    const QString file = writeFile(TestEnv::freshDir("upload") + "/scene.7z", randomBytes(5 * kMiB));
    QMap<QString, QString> environment = TransferProgram::quickPauses();
    environment["VTL_TRANSFER_STALL_TIMEOUT_MS"] = QString::number(kStallMs);
    // Half a minute here, much longer while the storage's thread starves.
    const TransferRun run = TransferProgram::run("vtl_uploader",
        { TransferProgram::argument(settings(server.url(""), "scenes", "k.7z", file, "AK", "SK")) }, environment,
        600000);

    EXPECT_EQ(run.linesStartingWith("RESULT").value(0).toStdString(), "RESULT SUCCESS NIL") << run.output.constData();
    EXPECT_EQ(run.count("ERROR"), 0) << run.output.constData();
    ASSERT_GE(partAt, 0) << "the part never arrived whole";
    EXPECT_GT(partAt - createdAt, kStallMs) << "the part was sent faster than the test needs";
}

// With the real stall limit of a minute, an abort that the storage never
// answers is given up after 10 s, and the next try goes on.
TEST(UploaderAgainstScriptedStorage, AnUnansweredAbortIsGivenUpLongBeforeTheStallLimit)
{
    ScriptedStorage storage;
    storage.silent = { "abort" };
    QAtomicInt parts;
    storage.partAnswer = [&parts](const ScriptedRequest&) {
        if (parts.fetchAndAddOrdered(1) == 0)
            return ScriptedResponse { 500, {}, kInternalError };
        return ScriptedResponse { 200, { { "ETag", "\"etag-1\"" } }, {} };
    };
    ScriptedHttpServer server([&storage](const ScriptedRequest& request) { return storage.answer(request); });
    const QString file = writeFile(TestEnv::freshDir("upload") + "/scene.7z", randomBytes(1000));
    // Well short of the stall limit: an abort that waits for it is cut off here.
    const TransferRun run = TransferProgram::run("vtl_uploader",
        { TransferProgram::argument(settings(server.url(""), "scenes", "k.7z", file, "AK", "SK")) },
        TransferProgram::quickPauses(), 40000);

    ASSERT_TRUE(run.finished) << run.output.constData();
    EXPECT_EQ(run.linesStartingWith("RESULT").value(0), "RESULT SUCCESS NIL") << run.output.constData();
    const int failed = run.lines.indexOf(QRegularExpression("^ERROR UploadPart 失败 分片1: .*"));
    const int aborted = run.lines.indexOf(QRegularExpression("^ERROR AbortMultipartUpload 失败: .*"));
    ASSERT_GE(failed, 0) << run.output.constData();
    ASSERT_GT(aborted, failed) << run.output.constData();
    const qint64 abortMs = run.lineTimes[aborted] - run.lineTimes[failed];
    EXPECT_GE(abortMs, 9000) << run.output.constData();
    // The abort's own 10-s limit ended it (the whole exchange's time-out), not
    // the stall limit of a minute, however long a busy machine took over it.
    EXPECT_TRUE(run.lines[aborted].startsWith("ERROR AbortMultipartUpload 失败: Operation timed out after 1"))
        << run.output.constData();
}
