#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <vector>

namespace render_standin {

// One account that can log in.
struct AccountConfig
{
    QString phone;
    QString password;
    int userId = 0;
    QString nickName;
    float balance = 100;
    int memberRole = 0;
    qint64 vipLevel = 1;
    int renderTicketCnt = 0;
    int payTicketCnt = 0;
    int luckyDrawChances = 3;
    int completedTasks = 0; // finished before the stand-in started
};

// The object storage whose credentials the upload configuration hands out and
// into which the render results are stored.
struct StorageConfig
{
    QString endpoint; // "http://127.0.0.1:4568"; empty: no storage
    QString region = "us-east-1";
    QString uploadBucket = "vantrel-upload";
    QString resultBucket = "vantrel-result";
    QString accessKeyId = "S3RVER";
    QString accessKeySecret = "S3RVER";
    bool verifyUpload = true; // the upload report looks for the uploaded object
};

// 0 asks the system for a free port.
struct PortConfig
{
    int business = 48750;
    int file = 8070;
    int uploadConfig = 8089;
    int mail = 8081;
    int luckyDraw = 12000;
    int web = 80;
};

// Everything the stand-in is configured with. A JSON document (the file of
// --config, then an overlay built from the other command-line options) is
// applied over the defaults; every key is optional:
//   {"host": "127.0.0.1", "publicHost": "",
//    "ports": {"business": 48750, "file": 8070, "uploadConfig": 8089, "mail": 8081,
//              "luckyDraw": 12000, "web": 80},
//    "accounts": [{"phone", "password", "userId", "nickName", "balance", "memberRole",
//                  "vipLevel", "renderTicketCnt", "payTicketCnt", "luckyDrawChances",
//                  "completedTasks"}],
//    "storage": {"endpoint", "region", "uploadBucket", "resultBucket", "accessKeyId",
//                "accessKeySecret", "verifyUpload"},
//    "render": {"pollSeconds": 5, "stepMs": 2000, "queuedSteps": 1, "renderSteps": 5,
//               "extraResultFiles": 0, "extraResultBytes": 0},
//    "notices": [{"content", "goUrl"}], "adverts": [{"imgUrl", "goUrl"}],
//    "script": {"version": seconds, "file": "files/..."}, "luckyDrawWinEvery": 1,
//    "luckyDrawPrizes": [2006, 2007, 0, 5010, 5011, 9001, 9005, 9111, 2003],
//    "filesDir": "", "archiver": "7zz", "record": "", "readyFile": "",
//    "faults": {...} (FaultSwitches)}
struct StandinConfig
{
    QString host = "127.0.0.1"; // address the servers listen on
    QString publicHost; // address written into what the service hands out; empty: host
    PortConfig ports;
    std::vector<AccountConfig> accounts;
    StorageConfig storage;
    int pollSeconds = 5; // loadingSeconds of every poll answer
    int stepMs = 2000; // pace of the render simulation
    int queuedSteps = 1;
    int renderSteps = 5;
    // Files of random bytes packed into every result beside its pictures, for
    // results that take a moment to download and unpack.
    int extraResultFiles = 0;
    int extraResultBytes = 0;
    QJsonArray notices; // {"content", "goUrl"}
    QJsonArray adverts; // {"imgUrl", "goUrl"} (an imgUrl beginning with "/" is on the web host)
    QJsonObject script; // {"version": seconds, "file": path under filesDir}
    int luckyDrawWinEvery = 1; // every n-th lucky draw wins
    // The prize codes the winning draws hand out in turn, cycling; a code 0
    // answers that draw without a prize. By default the codes of the wheel.
    std::vector<int> luckyDrawPrizes { 2006, 2007, 0, 5010, 5011, 9001, 9005, 9111, 2003 };
    QString filesDir; // served under /update/ and /files/ of the web host
    QString archiver = "7zz";
    QString recordFile;
    QString readyFile;
    QJsonObject faults;

    StandinConfig();

    // Applies the keys present in json; false with a text on a bad value.
    bool apply(const QJsonObject& json, QString& error);
    QString advertisedHost() const { return publicHost.isEmpty() ? host : publicHost; }
};

} // namespace render_standin
