// The stand-in's web host, asked with a plain HTTP client.
#include "standin_harness.h"

#include "fault_switches.h"
#include "render_simulator.h"
#include "request_recorder.h"
#include "task_book.h"
#include "test_env.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>
#include <httplib.h>

namespace {

// A failed request and a body that is not a JSON object both give an empty object, whose missing
// keys read as false, 0 or an empty string.
const QJsonObject jsonOf(const httplib::Result& result)
{
    return result ? QJsonDocument::fromJson(QByteArray::fromStdString(result->body)).object() : QJsonObject();
}

bool isPng(const httplib::Result& result)
{
    // Searching backwards from position 0 can match at the start of the body only, which makes
    // this a prefix test. The four bytes are the first half of the eight-byte PNG signature.
    return result && result->status == 200 && result->body.rfind("\x89PNG", 0) == 0;
}

class StandinHttp : public ::testing::Test
{
protected:
    // The lucky draw test counts on the 2 here for its sequence of a loss followed by a win.
    StandinHarness harness { [](render_standin::StandinConfig& config) {
        config.luckyDrawWinEvery = 2;
        config.filesDir = TestEnv::freshDir("served");
    } };
    // Members are built in the order they are declared, so harness has to stand before login and
    // ports. The login leaves two entries in the record, key exchange and login, before a test
    // body runs.
    StandinHarness::Login login = harness.loginDefault();
    const render_standin::PublicAddresses& ports = harness.service().addresses();

    std::unique_ptr<httplib::Client> web() { return harness.http(ports.web); }

    std::string reportedTask()
    {
        const auto config = harness.uploadConfig(login, R"({"Cameras":[{"Name":"Cam01"}]})", "upload/10001/b.zip");
        harness.report(login, config.taskid());
        return config.taskid();
    }

    // A task whose result was stored, without an object storage: the
    // simulation is walked to the upload of the result, which is then
    // declared done.
    std::string completedTask()
    {
        const std::string taskId = reportedTask();
        // One step queued, five rendering and one for the finished render bring the task to the
        // upload of its result. Further steps would let the simulation end that upload itself,
        // which fails without an object storage.
        for (int step = 0; step < 7; ++step)
            harness.service().simulator().step();
        // The address is just stored with the task; the test that uses this helper does not
        // download from it.
        harness.service().tasks().finishResult(QString::fromStdString(taskId), "http://storage/result.7z", true);
        return taskId;
    }

    httplib::Result uploadConfigure(const QJsonObject& body)
    {
        // The client is a temporary, but the Result owns the reply it received, so it can be
        // returned after the client is gone.
        return harness.http(ports.uploadConfig)
            ->Post("/client/v2/uploadConfigure", QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString(),
                "application/json");
    }

    QJsonObject uploadBody(const std::string& token) const
    {
        // The sizes travel as strings and the user id and storage type as numbers. The token is a
        // parameter so that a stale one can be sent in an otherwise valid body.
        return { { "clientVersion", "5.0.0.1" }, { "UserId", login.userId }, { "token", QString::fromStdString(token) },
            { "MaxName", "scene.max" }, { "ZipMd5", "00112233" }, { "resourcekey", "upload/10001/c.zip" },
            { "RenderConfig", "{}" }, { "targetmaxVersion", "" }, { "ZipSize", "1000" }, { "MaxFileSize", "4096" },
            { "taskstoragetype", 1 } };
    }

    vantrelRPC::GetTaskPreviewInfoResponse preview(const std::string& body)
    {
        // The request is labelled as JSON, yet the bodies in both directions are serialized
        // protobuf messages.
        const auto result
            = harness.http(ports.uploadConfig)->Post("/client/v1/previewUpload", body, "application/json");
        vantrelRPC::GetTaskPreviewInfoResponse answer;
        EXPECT_TRUE(result && answer.ParseFromString(result->body));
        return answer;
    }

    httplib::Result form(int port, const char* path, const std::string& body)
    {
        return harness.http(port)->Post(path, body, "application/x-www-form-urlencoded");
    }
};

TEST_F(StandinHttp, everyReplyCarriesItsExactLengthUncompressed)
{
    struct Case
    {
        int port;
        const char* method;
        const char* path;
        std::string body;
        const char* type;
    };
    const std::string uid = "uid=" + std::to_string(login.userId);
    // Status codes are not checked, so refusals have to keep to the rule too: the preview without
    // a body and the update package nobody has stored are answered with an exact length as well.
    const Case cases[] = {
        { ports.uploadConfig, "POST", "/client/v2/uploadConfigure",
            QJsonDocument(uploadBody(login.token)).toJson().toStdString(), "application/json" },
        { ports.uploadConfig, "POST", "/client/v1/previewUpload", "", "application/json" },
        { ports.mail, "POST", "/api/client/v1/sendResultToEmail.v2", "userId=1", "application/x-www-form-urlencoded" },
        { ports.luckyDraw, "POST", "/dzp/client/get-remaining-number", uid, "application/x-www-form-urlencoded" },
        { ports.web, "GET", "/service/addr.json", "", nullptr },
        { ports.web, "GET", "/api/client_v2/maxScript?ver=1", "", nullptr },
        { ports.web, "GET", "/index/index/vip", "", nullptr },
        { ports.web, "GET", "/update/5.0.0.1/hot.updater.pkg", "", nullptr },
    };
    for (const Case& c : cases) {
        auto client = harness.http(c.port);
        // With decompression off, the body holds the bytes as they were sent, so its size can be
        // compared with Content-Length.
        client->set_decompress(false);
        // The request offers compression, so a plain reply shows that the host leaves it out even
        // when asked.
        const httplib::Headers headers { { "Accept-Encoding", "gzip, deflate, br" } };
        const auto result = std::string(c.method) == "GET" ? client->Get(c.path, headers)
                                                           : client->Post(c.path, headers, c.body, c.type);
        ASSERT_TRUE(result) << c.path;
        EXPECT_EQ(result->get_header_value("Content-Length"), std::to_string(result->body.size())) << c.path;
        EXPECT_FALSE(result->has_header("Content-Encoding")) << c.path;
    }
}

TEST_F(StandinHttp, uploadConfigurationFallBackAnswersInJson)
{
    const QJsonObject accepted = jsonOf(uploadConfigure(uploadBody(login.token)));
    EXPECT_TRUE(accepted["result"].toBool());
    const QJsonObject data = accepted["data"].toObject();
    EXPECT_EQ(data["basicResponse"]["code"].toInt(), 1);
    EXPECT_FALSE(data["taskId"].toString().isEmpty());
    EXPECT_EQ(data["ossAk"].toString(), "S3RVER");
    EXPECT_EQ(data["OssBucket"].toString(), "vantrel-upload");
    EXPECT_EQ(data["ossRegion"].toString(), "us-east-1");
    // The fixture's login is recorded under other names, so the last entry for this path is the
    // request just sent.
    const QJsonObject entry = harness.service().recorder().entriesFor("/client/v2/uploadConfigure").last();
    const QJsonObject sent = entry["fields"]["json"].toObject();
    EXPECT_EQ(sent["ZipSize"].toString(), "1000");

    // result says only that the request could be handled. Whether the task was accepted stands in
    // the code inside data, so a stale token gives result true together with code 14.
    const QJsonObject stale = jsonOf(uploadConfigure(uploadBody("stale-token")));
    EXPECT_TRUE(stale["result"].toBool());
    EXPECT_EQ(stale["data"]["basicResponse"]["code"].toInt(), 14);
    EXPECT_FALSE(stale["data"]["errReason"].toString().isEmpty());

    // A lone brace is not valid JSON, so the request fails as a whole: result is false and the
    // reason stands in msg, with no configuration to look into.
    const auto garbled = harness.http(ports.uploadConfig)->Post("/client/v2/uploadConfigure", "{", "application/json");
    EXPECT_FALSE(jsonOf(garbled)["result"].toBool());
    EXPECT_FALSE(jsonOf(garbled)["msg"].toString().isEmpty());

    // A refusal switched on for the path has the same form as a garbled request, result false with
    // the given text in msg.
    harness.service().faults().merge({ { "refuse", QJsonObject { { "/client/v2/uploadConfigure", "维护中" } } } });
    const QJsonObject refused = jsonOf(uploadConfigure(uploadBody(login.token)));
    EXPECT_FALSE(refused["result"].toBool());
    EXPECT_EQ(refused["msg"].toString(), QString::fromUtf8("维护中"));
}

TEST_F(StandinHttp, transportFaultsFailDropAndStallTheReply)
{
    // Web host faults are keyed by path where gRPC faults are keyed by method name. The three sit
    // on different paths, so none of them uses up or delays another.
    harness.service().faults().merge({ { "fail", QJsonObject { { "/client/v2/uploadConfigure", 1 } } },
        { "drop", QJsonObject { { "/service/addr.json", 1 } } },
        { "stall", QJsonObject { { "/index/index/vip", 400 } } } });
    const auto failed = uploadConfigure(uploadBody(login.token));
    // A failed call is still a complete HTTP reply with status 503, unlike the dropped one below,
    // which gives no result at all.
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->status, 503);
    // The count of 1 was used up by the request above, so the same body is accepted now.
    EXPECT_EQ(jsonOf(uploadConfigure(uploadBody(login.token)))["data"]["basicResponse"]["code"].toInt(), 1);

    EXPECT_FALSE(web()->Get("/service/addr.json")); // the connection closes mid-answer
    EXPECT_TRUE(web()->Get("/service/addr.json"));

    QElapsedTimer timer;
    timer.start();
    EXPECT_TRUE(web()->Get("/index/index/vip"));
    // The measured time also includes connecting and sending, so the 400 ms serve as a lower bound
    // only.
    EXPECT_GE(timer.elapsed(), 400);
}

TEST_F(StandinHttp, previewInformationTravelsAsProtocolBuffers)
{
    const std::string taskId = reportedTask();
    vantrelRPC::GetTaskPreviewInfoRequest request;
    request.set_version(1);
    request.set_sessionkey(login.sessionKey);
    request.set_taskid(taskId);
    const auto answer = preview(request.SerializeAsString());
    EXPECT_EQ(answer.basic().code(), 1);
    auto previewClient = web();
    const std::string prefix = "http://127.0.0.1:" + std::to_string(ports.web);
    // The HTTP client takes a path, not a full address, so the base is cut off below. The check is
    // an ASSERT because the cut makes sense only when the address starts with that base.
    ASSERT_EQ(answer.previewurl().rfind(prefix, 0), 0u);
    EXPECT_TRUE(isPng(previewClient->Get(answer.previewurl().substr(prefix.size()))));
    EXPECT_TRUE(isPng(previewClient->Get(answer.progress().substr(prefix.size()))));

    // A protobuf message starts with a varint tag, and the high bit of each 0xff byte announces
    // another byte. The data ends before the tag does, so the host cannot parse it and answers 4.
    EXPECT_EQ(preview("\xff\xff\xff").basic().code(), 4);
    request.set_taskid("unknown");
    const auto unknown = preview(request.SerializeAsString());
    EXPECT_NE(unknown.basic().code(), 1);
    EXPECT_FALSE(unknown.basic().msg().empty());
    request.set_sessionkey("stale");
    // The request still names the unknown task, yet the answer is the 6 that a stale session key
    // gets elsewhere.
    EXPECT_EQ(preview(request.SerializeAsString()).basic().code(), 6);
}

TEST_F(StandinHttp, resultMailAnswersFailUnlessTheTaskIsDoneAndTheMailboxValid)
{
    // This task has to be completed before the running one is opened, because the steps move the
    // whole simulation and would carry the second task along.
    const std::string done = completedTask();
    const std::string running = reportedTask();
    const std::string user = std::to_string(login.userId);
    struct Case
    {
        std::string body;
        const char* answer;
    };
    // Each failing row departs from the first in one field: mailbox, task, session key or user id.
    // Decoded, %40 becomes @ and gives a valid mailbox, while %20 becomes a space and spoils it.
    const Case cases[] = {
        { "userId=" + user + "&taskMapping=" + done + "&email=me@example.com&sessionKey=" + login.sessionKey,
            "success" },
        { "userId=" + user + "&taskMapping=" + done + "&email=not-a-mailbox&sessionKey=" + login.sessionKey, "fail" },
        // Decoded as a form server does.
        { "userId=" + user + "&taskMapping=" + done + "&email=me%40example.com&sessionKey=" + login.sessionKey,
            "success" },
        { "userId=" + user + "&taskMapping=" + done + "&email=me%20x@example.com&sessionKey=" + login.sessionKey,
            "fail" },
        { "userId=" + user + "&taskMapping=" + running + "&email=me@example.com&sessionKey=" + login.sessionKey,
            "fail" },
        { "userId=" + user + "&taskMapping=" + done + "&email=me@example.com&sessionKey=stale", "fail" },
        { "userId=1&taskMapping=" + done + "&email=me@example.com&sessionKey=" + login.sessionKey, "fail" },
    };
    for (const Case& c : cases) {
        const auto result = form(ports.mail, "/api/client/v1/sendResultToEmail.v2", c.body);
        ASSERT_TRUE(result);
        // Success and failure are told apart by the plain text of the body, not by a code or a
        // JSON field.
        EXPECT_EQ(result->body, c.answer) << c.body;
    }
    // The first entry belongs to the first row of the table, whose mailbox was sent without
    // escapes.
    const QJsonObject entry = harness.service().recorder().entriesFor("/api/client/v1/sendResultToEmail.v2").first();
    const QJsonObject recorded = entry["fields"]["form"].toObject();
    EXPECT_EQ(recorded["email"].toString(), "me@example.com");
    // The fields came in the body, so they are recorded under form, and a request without a query
    // string has no query entry.
    EXPECT_FALSE(entry["fields"].toObject().contains("query"));
}

TEST_F(StandinHttp, luckyDrawCountsChancesAndWinsEverySecondDraw)
{
    const std::string uid = "uid=" + std::to_string(login.userId);
    // Three chances to start with: the draws below use them one by one, and the fourth is refused.
    EXPECT_EQ(jsonOf(form(ports.luckyDraw, "/dzp/client/get-remaining-number", uid))["msg"]["count"].toInt(), 3);

    const QJsonObject first = jsonOf(form(ports.luckyDraw, "/dzp/client/lottery", uid));
    EXPECT_EQ(first["code"].toInt(), 0);
    EXPECT_FALSE(first["msg"]["winner"].toBool());
    const QJsonObject second = jsonOf(form(ports.luckyDraw, "/dzp/client/lottery", uid));
    EXPECT_TRUE(second["msg"]["winner"].toBool());
    EXPECT_EQ(second["msg"]["ticket_code"].toInt(), 2006) << "the first prize of the wheel";
    // Uses up the third and last chance; its outcome does not matter here.
    form(ports.luckyDraw, "/dzp/client/lottery", uid);

    const QJsonObject exhausted = jsonOf(form(ports.luckyDraw, "/dzp/client/lottery", uid));
    EXPECT_NE(exhausted["code"].toInt(), 0);
    // msg changes its type with the outcome: an object with the draw's data on success, a plain
    // text on refusal. A reader has to look at code first.
    EXPECT_TRUE(exhausted["msg"].isString());
    EXPECT_EQ(jsonOf(form(ports.luckyDraw, "/dzp/client/get-remaining-number", uid))["msg"]["count"].toInt(), 0);
    // The id 5 belongs to no account, so it is refused instead of being shown a count.
    EXPECT_NE(jsonOf(form(ports.luckyDraw, "/dzp/client/get-remaining-number", "uid=5"))["code"].toInt(), 0);
}

TEST_F(StandinHttp, advertPicturesDifferByNameAndOneAddressAnswersWithAPage)
{
    auto client = web();
    const auto spring = client->Get("/images/adverts/spring.png");
    const auto summer = client->Get("/images/adverts/summer.png");
    ASSERT_TRUE(isPng(spring));
    ASSERT_TRUE(isPng(summer));
    EXPECT_NE(spring->body, summer->body);
    const auto page = client->Get("/images/adverts/not-a-picture");
    ASSERT_TRUE(page);
    // The page comes with status 200, so the status alone does not tell a client that it received
    // no picture; the content type and the bytes do.
    EXPECT_EQ(page->status, 200);
    EXPECT_FALSE(isPng(page));
    EXPECT_EQ(page->get_header_value("Content-Type").rfind("text/html", 0), 0u);
}

TEST_F(StandinHttp, scriptQueryOffersANewerPackageWithItsMd5)
{
    auto client = web();
    // Until a package is announced, even a very old version gets no update.
    EXPECT_FALSE(jsonOf(client->Get("/api/client_v2/maxScript?ver=1"))["update"].toBool());

    const std::string package = "script package bytes";
    // What follows /__files/ is the path below the served folder. The announcement in the next
    // line names the package by that same path, so the file is stored first.
    ASSERT_EQ(client->Put("/__files/files/maxscript/v2.7z", package, "application/octet-stream")->status, 200);
    ASSERT_EQ(client->Post("/__script?version=1700000000&file=files/maxscript/v2.7z")->status, 200);
    const QString md5 = QCryptographicHash::hash(QByteArray::fromStdString(package), QCryptographicHash::Md5).toHex();

    // One below the announced 1700000000, so the package is newer and is offered. Asking with
    // 1700000000 itself, further down, gives no update: an equal version counts as current.
    const QJsonObject offered = jsonOf(client->Get("/api/client_v2/maxScript?ver=1699999999"));
    EXPECT_TRUE(offered["update"].toBool());
    EXPECT_EQ(offered["md5"].toString(), md5);
    const QString prefix = "http://127.0.0.1:" + QString::number(ports.web);
    ASSERT_TRUE(offered["downloadUrl"].toString().startsWith(prefix));
    EXPECT_EQ(client->Get(offered["downloadUrl"].toString().mid(prefix.size()).toStdString())->body, package);
    EXPECT_FALSE(jsonOf(client->Get("/api/client_v2/maxScript?ver=1700000000"))["update"].toBool());

    // The announced sum now differs from the real one while the package stays the same, which is
    // how a damaged download looks to a client that compares them.
    harness.service().faults().merge({ { "wrongMd5", true } });
    EXPECT_NE(jsonOf(client->Get("/api/client_v2/maxScript?ver=1"))["md5"].toString(), md5);
    // A path that climbs out of the served folder with .. is answered with 400, both when a
    // package is announced and when a file is stored.
    EXPECT_EQ(client->Post("/__script?version=5&file=../outside")->status, 400);
    EXPECT_EQ(client->Put("/__files/../outside", "x", "application/octet-stream")->status, 400);
}

TEST_F(StandinHttp, updateFilesAnswerByteRangesAndTheirMd5Text)
{
    auto client = web();
    // Nothing has been stored yet, so the package is missing, and so is the sum that would be
    // worked out from it.
    EXPECT_EQ(client->Get("/update/5.0.0.1/hot.updater.pkg")->status, 404);
    EXPECT_EQ(client->Get("/update/5.0.0.1/hot.updater.dat")->status, 404);

    const std::string package(3000, 'p');
    client->Put("/__files/update/5.0.0.1/hot.updater.pkg", package, "application/octet-stream");
    // Both ends of a byte range count, so 0-1 asks for two bytes. The 3000 after the slash in
    // Content-Range tells the client the size of the whole package.
    const auto probe = client->Get("/update/5.0.0.1/hot.updater.pkg", { { "Range", "bytes=0-1" } });
    ASSERT_TRUE(probe);
    EXPECT_EQ(probe->status, 206);
    EXPECT_EQ(probe->get_header_value("Content-Range"), "bytes 0-1/3000");
    EXPECT_EQ(probe->body, "pp");

    const std::string md5
        = QCryptographicHash::hash(QByteArray::fromStdString(package), QCryptographicHash::Md5).toHex().toStdString();
    // No .dat file was stored: the host answers with the MD5 of the .pkg of the same name, as 32
    // hexadecimal digits.
    EXPECT_EQ(client->Get("/update/5.0.0.1/hot.updater.dat")->body, md5);
    harness.service().faults().merge({ { "wrongMd5", true } });
    const std::string wrong = client->Get("/update/5.0.0.1/hot.updater.dat")->body;
    // The wrong sum keeps the length of a real one, so a client can find the mismatch only by
    // comparing it with the package.
    EXPECT_EQ(wrong.size(), 32u);
    EXPECT_NE(wrong, md5);
}

// The files under /files/ (the preview pictures a tour plants) are served
// as a static server serves them: with an entity tag and a date, and 304
// without a body to a request whose copy is current.
TEST_F(StandinHttp, servedFilesCarryValidatorsAndAnswerACurrentCopyWith304)
{
    auto client = web();
    const std::string picture(5000, 'r');
    ASSERT_EQ(client->Put("/__files/files/render.png", picture, "application/octet-stream")->status, 200);
    const auto first = client->Get("/files/render.png");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->status, 200);
    EXPECT_EQ(first->body, picture);
    const std::string etag = first->get_header_value("ETag");
    const std::string modified = first->get_header_value("Last-Modified");
    // An empty validator would make the 304 cases below meaningless, so the test stops here if one
    // is missing.
    ASSERT_FALSE(etag.empty());
    ASSERT_FALSE(modified.empty());
    // When a request carries both headers, the entity tag decides and the date is ignored, as HTTP
    // prescribes. That is why the fourth case gets the whole picture although its date is current.
    const struct
    {
        const char* name;
        httplib::Headers asked;
        int status;
    } cases[] = {
        { "its entity tag", { { "If-None-Match", etag } }, 304 },
        { "its date", { { "If-Modified-Since", modified } }, 304 },
        { "another entity tag", { { "If-None-Match", "\"other\"" } }, 200 },
        { "another tag beats the date", { { "If-None-Match", "\"other\"" }, { "If-Modified-Since", modified } }, 200 },
        { "an earlier date", { { "If-Modified-Since", "Mon, 01 Jan 2001 00:00:00 GMT" } }, 200 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto answer = client->Get("/files/render.png", c.asked);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, c.status);
        // A 304 must come without a body, since the client keeps using its copy; a 200 has to send
        // all 5000 bytes again.
        EXPECT_EQ(answer->body, c.status == 304 ? std::string() : picture);
    }
}

TEST_F(StandinHttp, discoveryDocumentNamesTheTwoGrpcServers)
{
    const QJsonObject document = jsonOf(web()->Get("/service/addr.json"));
    EXPECT_EQ(document["bs"].toString(), ports.target(ports.business));
    // The file server's port also answers the load balance service, so this entry points there.
    EXPECT_EQ(document["lbs"].toString(), ports.target(ports.file));

    // An IPv6 host is written in brackets.
    render_standin::PublicAddresses v6;
    // The addresses are plain data and need no running service. The brackets keep the colons of
    // the IPv6 host apart from the one before the port.
    v6.host = "::1";
    v6.web = 8080;
    EXPECT_EQ(v6.target(5000), "[::1]:5000");
    EXPECT_EQ(v6.webBase(), "http://[::1]:8080");
}

TEST_F(StandinHttp, linkPagesSignTheUserInByIdAndToken)
{
    const std::string uid = std::to_string(login.userId);
    const std::string taskId = reportedTask();
    struct Case
    {
        std::string path;
        int status;
    };
    // An id and token that do not belong together give 403, and a valid pair with an unknown page
    // name gives 404. The row with uid -1 and no token carries the defaults of a Login that was
    // not filled in. Two rows are used again by index below, 0 and 10, so new rows belong at the
    // end.
    const Case cases[] = {
        { "/member/passport/toPage?uid=" + uid + "&sessionToken=" + login.token + "&page=userPay", 200 },
        { "/member/passport/toPage?uid=" + uid + "&sessionToken=" + login.token + "&page=userNotice", 200 },
        { "/member/passport/toPage?uid=" + uid + "&sessionToken=wrong&page=userPay", 403 },
        { "/member/passport/toPage?uid=-1&sessionToken=&page=userPay", 403 },
        { "/member/passport/toPage?uid=" + uid + "&sessionToken=" + login.token + "&page=nothing", 404 },
        { "/member/passport/auth?redirect=/member/activity&uid=" + uid + "&token=" + login.token, 200 },
        { "/index/index/activity", 200 },
        { "/member/passport/findpwd", 200 },
        { "/index/index/vip", 200 },
        { "/orvisa.html", 200 },
        { "/member/task/downloadsource?token=" + login.token + "&uid=" + uid + "&task_id=" + taskId, 302 },
        { "/member/task/downloadsource?token=wrong&uid=" + uid + "&task_id=" + taskId, 403 },
        { "/index/index/price", 200 },
    };
    auto client = web();
    for (const Case& c : cases) {
        // The HTTP client does not follow redirects unless told to, so the 302 of the source
        // download is seen as it was sent.
        const auto result = client->Get(c.path);
        ASSERT_TRUE(result) << c.path;
        EXPECT_EQ(result->status, c.status) << c.path;
    }
    const auto signedIn = client->Get(cases[0].path);
    EXPECT_NE(signedIn->body.find(u8"已登录"), std::string::npos);
    // The redirect leads to the archive in the storage: the bucket vantrel-upload followed by the
    // resource key reportedTask gave for the upload.
    EXPECT_NE(client->Get(cases[10].path)->get_header_value("Location").find("/vantrel-upload/upload/10001/b.zip"),
        std::string::npos);
}

TEST_F(StandinHttp, controlEndpointsShowTheRecordAndSwitchFaults)
{
    auto client = web();
    client->Get("/service/addr.json");
    const auto record = client->Get("/__record");
    ASSERT_TRUE(record);
    // The record is text with one JSON object a line. Trimming removes a closing line break, which
    // would otherwise leave an empty last element where the newest entry is expected.
    const QList<QByteArray> lines = QByteArray::fromStdString(record->body).trimmed().split('\n');
    ASSERT_GE(lines.size(), 3); // key exchange, login, discovery
    const QJsonObject last = QJsonDocument::fromJson(lines.last()).object();
    EXPECT_EQ(last["channel"].toString(), "http");
    EXPECT_EQ(last["method"].toString(), "/service/addr.json");
    EXPECT_EQ(last["fields"]["httpMethod"].toString(), "GET");
    client->Get("/api/client_v2/maxScript?ver=1682913600");
    const QJsonObject query = QJsonDocument::fromJson(
        QByteArray::fromStdString(client->Get("/__record")->body).trimmed().split('\n').last())
                                  .object();
    EXPECT_EQ(query["fields"]["query"]["ver"].toString(), "1682913600");

    client->Delete("/__record");
    // The request that reads the record does not show up in its own answer, so the body is empty
    // right after the deletion.
    EXPECT_TRUE(client->Get("/__record")->body.empty());

    client->Post("/__faults", R"({"fail": {"rpcLogin": 1}})", "application/json");
    // Posting merges into the faults already set, down to the single method: the rpcLogin count
    // from the line before stays beside the new rpcSyncAssert one.
    client->Post("/__faults", R"({"fail": {"rpcSyncAssert": 2}, "wrongMd5": true})", "application/json");
    const QJsonObject faults = jsonOf(client->Get("/__faults"));
    EXPECT_EQ(faults["fail"]["rpcLogin"].toInt(), 1);
    EXPECT_EQ(faults["fail"]["rpcSyncAssert"].toInt(), 2);
    // The fault ends this login in transport, so no new session replaces the fixture's own, and
    // the polls further down can go on using it.
    EXPECT_FALSE(harness.loginDefault().status.ok());
    // Putting replaces the whole set where posting merges, so an empty object clears it, including
    // the rpcSyncAssert count that would fail the polls below.
    client->Put("/__faults", "{}", "application/json");
    EXPECT_TRUE(jsonOf(client->Get("/__faults")).isEmpty());
    // The body is valid JSON but an array, and faults are taken from an object only.
    EXPECT_EQ(client->Post("/__faults", "[1]", "application/json")->status, 400);

    const std::string taskId = reportedTask();
    // Takes the queued state first, so the next answer holds the task because the step moved it.
    harness.poll(login.sessionKey);
    client->Post("/__step");
    const auto moved = harness.poll(login.sessionKey);
    EXPECT_EQ(moved.asset().taskasset().taskentity().at(taskId).taskstate(), protocol::TaskState_Rendering);
}

} // namespace
