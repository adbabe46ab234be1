// The tray client as a user starts it, in child processes against the render
// service stand-in of this test: a returning user's automatic login, which a
// start through the launcher ("restart") skips, a second copy that calls
// the running one, and pictures from the service that cost it little
// whatever they hold or however their answers' heads go on.
#include "client_process_fixture.h"
#include "endless_heads.h"
#include "paced_http_server.h"
#include "session_world.h"
#include "settings.h"
#include "small_disk.h"
#include "test_env.h"
#include "test_pictures.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstring>
#include <cstdio>
#include <memory>
#include <random>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

TEST(ClientProcess, ReturningUserLogsInByItselfOnceButNotAfterARestart)
{
    SessionWorld world;
    ClientProcess restarted(world, "restarted");
    restarted.start({ "runas", "restart" });
    ASSERT_TRUE(TestEnv::waitUntil([&] { return restarted.listening(); }));

    ClientProcess started(world, "started");
    started.start({ "runas" });
    ASSERT_TRUE(TestEnv::waitUntil([&] { return started.loginAnswer().value("is_login").toBool(); }));

    // The restarted client, though started first with the same settings, is
    // still on its login page; the other one logged in once.
    EXPECT_FALSE(restarted.loginAnswer().value("is_login").toBool());
    EXPECT_EQ(world.recorded("rpcLogin").size(), 1);

    // A second copy reaches the running client and ends.
    EXPECT_EQ(started.run("VantrelSystemTrayIcon", { "runas" }), 0);
    EXPECT_EQ(started.process.state(), QProcess::Running);
    EXPECT_EQ(world.recorded("rpcLogin").size(), 1);
}

// The store as remember_login leaves it for the main job: the result folder
// made (the store passes over a missing one for the home folder) and the
// results downloaded by themselves, not opened on the desktop.
TEST(ClientProcess, RememberedUserKeepsItsResultFolderAndDownloadsByItself)
{
    SessionWorld world;
    ClientProcess remembered(world, "remembered");
    Settings store(remembered.dataRoot + "/settings");
    ASSERT_TRUE(store.open());
    EXPECT_EQ(store.getDefaultSavePath(), remembered.dataRoot + "/results");
    EXPECT_TRUE(store.isAutoDownload());
    EXPECT_FALSE(store.isAutoOpenDir());
    EXPECT_TRUE(store.isAutoLogin());
}

namespace {

const std::vector<Picture>& servedPictures()
{
    static const std::vector<Picture> pictures {
        { "photo.png", TestPictures::withPhotoChunks(TestPictures::png16(400, 300)), nullptr },
        { "camera.jpg", TestPictures::cameraJpeg(3000, 2000, true), nullptr },
        { "texts.png", TestPictures::pngWithTexts(200, 7 << 20, 'a'), nullptr },
        { "zeros.png", TestPictures::pngWithTexts(1050, 7600000, '\0'), nullptr },
        { "arithmetic.jpg", TestPictures::scansJpeg(8192, 99, true),
            "JPEG of 8192 x 8192 whose 99 scans pass over 103809024 blocks, over the limit of 10485760" },
        { "codes.gif", TestPictures::lzwBombGif(64, 8000000),
            "GIF frame of 64 x 64 whose codes stand for more pixels than it has" },
        { "long.png", TestPictures::pngWithLongData(qint64(4) << 30), "PNG data longer than its picture of 64 x 64" },
        // What the readers take inside: a GIF's whole logical screen around a
        // frame of 1 x 1, a full 32-bit copy to scale a 1-bit or palette
        // picture smoothly; what the limits let through: a JPEG at the
        // ten-pass limit, a PNG of 240,000 empty deflate blocks.
        { "canvas.gif", TestPictures::gifCanvas(16383, 16383), "picture decoder reached its memory limit of" },
        { "wide_canvas.gif", TestPictures::gifCanvas(65535, 4000), "picture decoder reached its memory limit of" },
        { "one_bit.png", TestPictures::blankPng(8192, 8192, 1, 0), nullptr },
        { "palette.png", TestPictures::blankPng(8192, 8192), nullptr },
        { "ten_passes.jpg", TestPictures::scansJpeg(8192, 10, true), nullptr },
        { "empty_blocks.png", TestPictures::pngOfEmptyBlocks(240000), nullptr },
    };
    return pictures;
}

QString servedFolder()
{
    static const QString folder = writtenFolder("served", servedPictures());
    return folder;
}

// The stand-in's adverts, pictures served under /files/.
SessionWorld::Tune withServedAdverts(const QStringList& adverts)
{
    return withAdverts(adverts, servedFolder());
}

// The account's avatar becomes the picture served under /files/ with this name.
void setAvatar(SessionWorld& world, const QString& picture)
{
    changeAccount(world, { { "avatar", served(world, picture) } });
}

// One run of the client against a stand-in that names these adverts and
// this avatar (empty: its own), until every picture is in its folder.
struct PictureRun
{
    double cpuSeconds = -1; // the client's own
    double decoderCpuSeconds = -1; // its children's, the picture decoders'
    qint64 peakKb = -1;
    QString log; // what it wrote to its standard output and error
    bool alive = false;
};

PictureRun runWithPictures(const QStringList& adverts, const QString& avatar, const QString& name)
{
    SessionWorld world(withServedAdverts(adverts));
    if (!avatar.isEmpty())
        setAvatar(world, avatar);
    ClientProcess client(world, name);
    client.start({ "runas" });
    PictureRun run;
    const bool all = TestEnv::waitUntil(
        [&] {
            if (client.process.state() != QProcess::Running)
                return true;
            for (int i = 0; i < adverts.size(); ++i)
                if (!QFile::exists(client.pictures() + QStringLiteral("/adv_%1").arg(i)))
                    return false;
            return QFile::exists(client.pictures() + "/user_icon");
        },
        std::chrono::seconds(90));
    EXPECT_TRUE(all) << "pictures not in after 90 s";
    run.alive = client.process.state() == QProcess::Running;
    run.cpuSeconds = client.ownCpuSeconds();
    run.decoderCpuSeconds = client.childrenCpuSeconds();
    run.peakKb = client.peakKb();
    run.log = QString::fromUtf8(client.process.readAll());
    if (!run.alive)
        ADD_FAILURE() << "the client ended: " << run.log.right(2000).toStdString();
    client.process.kill();
    client.process.waitForFinished();
    return run;
}

} // namespace

// Adverts and avatars that held the client for minutes or ended it with
// std::bad_alloc (text chunks of gigabytes once inflated, an arithmetic-coded
// JPEG of 99 scans over 8192 x 8192, a GIF whose codes stand for billions of
// pixels, a PNG whose data goes on for gigabytes), or took it to gigabytes
// and minutes of CPU by what the readers do inside (a GIF's logical screen,
// the full-size copy of a smooth scaling, a JPEG at the ten-pass limit): the
// client lives, its memory stays near what it takes with ordinary pictures,
// each picture costs it little CPU and its decoders no more than their limit, the
// avatar arrives while the adverts are refused and ordinary pictures still
// show.
TEST(ClientProcess, HostilePicturesNeitherEndNorHoldTheClient)
{
    const QStringList ordinary = { "photo.png", "camera.jpg" };
    const PictureRun resting = runWithPictures(ordinary, QString(), "resting");
    ASSERT_TRUE(resting.alive);

    QStringList hostile;
    for (const Picture& picture : servedPictures())
        if (!ordinary.contains(picture.name))
            hostile.append(picture.name);
    const struct
    {
        const char* name;
        QStringList adverts;
        QString avatar;
    } runs[] = {
        { "hostile adverts", hostile + ordinary, QString() },
        { "text chunks as the avatar", ordinary, "texts.png" },
        { "zeros as the avatar", ordinary, "zeros.png" },
        { "arithmetic-coded jpeg as the avatar", ordinary, "arithmetic.jpg" },
        { "gif canvas as the avatar", ordinary, "canvas.gif" },
        { "wide gif canvas as the avatar", ordinary, "wide_canvas.gif" },
        { "1-bit png as the avatar", ordinary, "one_bit.png" },
        { "palette png as the avatar", ordinary, "palette.png" },
        { "jpeg at the ten-pass limit as the avatar", ordinary, "ten_passes.jpg" },
        { "empty deflate blocks as the avatar", ordinary, "empty_blocks.png" },
    };
    for (const auto& r : runs) {
        SCOPED_TRACE(r.name);
        const PictureRun run = runWithPictures(r.adverts, r.avatar, QString(r.name).replace(' ', '_'));
        const int pictures = r.adverts.size() - ordinary.size() + (r.avatar.isEmpty() ? 0 : 1);
        EXPECT_TRUE(run.alive);
        EXPECT_LT(run.peakKb - resting.peakKb, 64 * 1024) << "resting at " << resting.peakKb << " kB";
        // The client itself only checks headers and shows what comes back;
        // the decoders may take what their limit gives a picture, at most
        // 30 s of CPU each, however busy the machine.
        EXPECT_LT(run.cpuSeconds - resting.cpuSeconds, 2.0 + 1.0 * pictures)
            << "resting at " << resting.cpuSeconds << " s";
        EXPECT_LE(run.decoderCpuSeconds - resting.decoderCpuSeconds, 30.0 * pictures)
            << "resting at " << resting.decoderCpuSeconds << " s";
        std::printf("%s: %.1f s of the client's CPU (resting %.1f s), %.1f s of its decoders' (resting %.1f s), "
                    "peak %lld kB (resting %lld kB)\n",
            r.name, run.cpuSeconds, resting.cpuSeconds, run.decoderCpuSeconds, resting.decoderCpuSeconds, run.peakKb,
            resting.peakKb);
        for (const Picture& picture : servedPictures()) {
            if (!picture.refusal || !(r.adverts.contains(picture.name) || r.avatar == picture.name))
                continue;
            const QString refused = QStringLiteral("/files/%1 not decoded: %2").arg(picture.name, picture.refusal);
            EXPECT_TRUE(run.log.contains(refused)) << refused.toStdString();
        }
    }
}

namespace {

// A picture the build wrote with the grain of a real one, as the stand-in
// serves it.
Picture writtenPicture(const char* name)
{
    QFile file(TestPictures::written(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return { name, file.readAll(), nullptr };
}

// The largest pictures a user meets: a camera's 24 MP JPEG at quality 95
// with its sensor's noise (about 11 MB) and a 4K render with its grain
// (21 MB), weighing what real ones weigh; a render's smooth 8K frames and
// 8192 x 8192 textures of 8 and 16 bits, a camera's 24 MP, a GIF and a BMP.
const std::vector<Picture>& ordinaryPictures()
{
    using TestPictures::Samples;
    static const std::vector<Picture> pictures {
        writtenPicture("grain-jpeg-q95-6000x4000.jpg"),
        writtenPicture("grain-png8-rgb-3840x2160.png"),
        { "rgb8_8k.png", TestPictures::frame(7680, 4320, Samples::Rgb8, "png"), nullptr },
        { "rgba8_8k.png", TestPictures::frame(7680, 4320, Samples::Rgba8, "png"), nullptr },
        { "rgb16_8k.png", TestPictures::frame(7680, 4320, Samples::Rgb16, "png"), nullptr },
        { "rgba16_8k.png", TestPictures::frame(7680, 4320, Samples::Rgba16, "png"), nullptr },
        { "rgb8_8192.png", TestPictures::frame(8192, 8192, Samples::Rgb8, "png"), nullptr },
        { "rgba8_8192.png", TestPictures::frame(8192, 8192, Samples::Rgba8, "png"), nullptr },
        { "rgb16_8192.png", TestPictures::frame(8192, 8192, Samples::Rgb16, "png"), nullptr },
        { "rgba16_8192.png", TestPictures::frame(8192, 8192, Samples::Rgba16, "png"), nullptr },
        { "progressive_24mp.jpg", TestPictures::cameraJpeg(6000, 4000, true), nullptr },
        { "baseline_24mp.jpg", TestPictures::cameraJpeg(6000, 4000, false), nullptr },
        { "pattern.gif", TestPictures::patternGif(2000, 2000), nullptr },
        { "frame.bmp", TestPictures::frame(1600, 1200, Samples::Rgb8, "bmp"), nullptr },
    };
    return pictures;
}

} // namespace

// Each of the largest ordinary pictures shows in the client as an advert, as
// the avatar and as the customer-service picture, however busy the machine:
// beside a render or a build, such pictures were stopped at a CPU limit set
// on a quiet machine and left blank for the session. One that a busy moment
// still stops is shown at a later try. Pictures as heavy as real ones (a
// camera's JPEG with its noise, a render with its grain) go to the cache as
// they arrive and are decoded from there: the client's peak memory stays
// within 150 MB of where it rests, whatever they weigh.
TEST(ClientProcess, OrdinaryPicturesShowAsAdvertsAvatarAndCustomerServicePicture)
{
    const PictureRun resting = runWithPictures({ "photo.png", "camera.jpg" }, QString(), "ordinary_resting");
    ASSERT_TRUE(resting.alive);
    const std::vector<Picture>& pictures = ordinaryPictures();
    const QString folder = writtenFolder("ordinary", pictures);
    // Each picture the avatar once and the customer-service picture once;
    // the camera's noisy JPEG and the grainy render also the other way round.
    std::vector<std::pair<QString, QString>> runs;
    for (std::size_t i = 0; i + 1 < pictures.size(); i += 2)
        runs.emplace_back(pictures[i].name, pictures[i + 1].name);
    runs.emplace_back(pictures[1].name, pictures[0].name);
    for (std::size_t run = 0; run < runs.size(); ++run) {
        const QString avatar = runs[run].first;
        const QString customer = runs[run].second;
        SCOPED_TRACE(QStringLiteral("avatar %1, customer-service picture %2").arg(avatar, customer).toStdString());
        // Every picture an advert in the first run, none in the others.
        QStringList adverts;
        if (run == 0)
            for (const Picture& picture : pictures)
                adverts.append(picture.name);
        SessionWorld world(withAdverts(adverts, folder));
        changeAccount(world,
            { { "avatar", served(world, avatar) }, { "customerWXImgUrl", served(world, customer) } });
        ClientProcess client(world, QStringLiteral("ordinary_%1").arg(run));
        client.start({ "runas" });

        QString log;
        auto line = [&](const QString& name, const QString& picture, const QString& outcome) {
            return QRegularExpression(QStringLiteral("picture %1 from %2 %3")
                                          .arg(name, QRegularExpression::escape(served(world, picture)), outcome));
        };
        const QString shown = QStringLiteral("decoded at \\d+ x \\d+");
        auto allShown = [&] {
            if (!log.contains(line("user_icon", avatar, shown)) || !log.contains(line("qr_customer", customer, shown)))
                return false;
            // An advert's name is its place in the carousel.
            for (const QString& advert : adverts)
                if (!log.contains(line("adv_\\d+", advert, shown)))
                    return false;
            return true;
        };
        // A picture that a busy moment stopped is decoded again a minute
        // later, then two.
        const bool all = TestEnv::waitUntil(
            [&] {
                log += QString::fromUtf8(client.process.readAll());
                return client.process.state() != QProcess::Running || allShown();
            },
            std::chrono::minutes(4));
        EXPECT_TRUE(all && client.process.state() == QProcess::Running) << log.right(4000).toStdString();
        EXPECT_TRUE(log.contains(line("user_icon", avatar, shown))) << "the avatar";
        EXPECT_TRUE(log.contains(line("qr_customer", customer, shown))) << "the customer-service picture";
        for (const QString& advert : adverts)
            EXPECT_TRUE(log.contains(line("adv_\\d+", advert, shown))) << "advert " << advert.toStdString();
        const qint64 peakKb = client.peakKb();
        EXPECT_LT(peakKb - resting.peakKb, 150 * 1024) << "resting at " << resting.peakKb << " kB";
        std::printf("avatar %s, customer-service picture %s%s: peak %lld kB (resting %lld kB)\n", qPrintable(avatar),
            qPrintable(customer), adverts.isEmpty() ? "" : ", all as adverts", peakKb, resting.peakKb);
        // What a busy moment cost: the tries that were stopped.
        const QRegularExpression stops(QStringLiteral("picture \\S+ from \\S+ not decoded[^\\n]*"));
        for (auto match = stops.globalMatch(log); match.hasNext();)
            std::printf("%s\n", match.next().captured(0).toUtf8().constData());
        client.process.kill();
        client.process.waitForFinished();
    }
}

// The avatar, the customer-service picture and five adverts whose answers'
// heads never end (each answered as fast as the client reads, over and
// over): before, each held a thread of the client at one core from its
// time-out on, for good. Each now fails at its bound within moments, with
// the reason in its log line, and is not read any further: every server sees
// the client hang up, and over the snapshot polls that follow the client
// takes about no CPU and no memory.
TEST(ClientProcess, PicturesWithEndlessHeadsAreNoLongerReadOnceFailed)
{
    struct Served
    {
        QString picture; // its name in the client's cache
        const char* head;
        std::unique_ptr<EndlessHttpServer> server;
        QString url;
    };
    std::vector<Served> served;
    const char* adverts[] = { "an endless trailer", "endless short trailers", "endless interim answers",
        "100,000 short header lines", "an endless chunk-size line" };
    served.push_back({ "user_icon", "an endless header line", nullptr, {} });
    served.push_back({ "qr_customer", "an endless chunk-size line", nullptr, {} });
    for (int i = 0; i < 5; ++i)
        served.push_back({ QStringLiteral("adv_%1").arg(i), adverts[i], nullptr, {} });
    for (Served& s : served) {
        const EndlessHttpServer::Answer answer = EndlessHeads::named(s.head).answer;
        s.server = std::make_unique<EndlessHttpServer>([answer](const QByteArray&) { return answer; });
        s.url = s.server->url(QStringLiteral("/%1.png").arg(s.picture));
    }

    SessionWorld world([&](render_standin::StandinConfig& config) {
        QJsonArray list;
        for (std::size_t i = 2; i < served.size(); ++i)
            list.append(QJsonObject { { "imgUrl", served[i].url }, { "goUrl", "" } });
        config.adverts = list;
    });
    changeAccount(world, { { "avatar", served[0].url }, { "customerWXImgUrl", served[1].url } });

    ClientProcess client(world, "endless_heads");
    client.start({ "runas" });
    QString log;
    auto failed = [&](const Served& s) {
        const QString reason = EndlessHeads::named(s.head).reason;
        // An advert's name is its place in the carousel, whatever its order in the list.
        const QString name = s.picture.startsWith("adv_") ? QStringLiteral("adv_\\d") : s.picture;
        return log.contains(QRegularExpression(QStringLiteral("picture %1 not fetched from %2: %3")
                                                   .arg(name, QRegularExpression::escape(s.url),
                                                       QRegularExpression::escape(reason))));
    };
    // Before, the adverts timed out one after another, 20 s each.
    const bool allFailed = TestEnv::waitUntil(
        [&] {
            log += QString::fromUtf8(client.process.readAll());
            return client.process.state() != QProcess::Running
                || std::all_of(served.begin(), served.end(), failed);
        },
        std::chrono::seconds(150));
    for (const Served& s : served)
        EXPECT_TRUE(failed(s)) << s.picture.toStdString() << ": " << s.head;
    ASSERT_TRUE(allFailed) << log.right(3000).toStdString();
    ASSERT_EQ(client.process.state(), QProcess::Running) << log.right(3000).toStdString();
    // (A head of 100,000 lines may be sent whole before the client has read
    // enough of it.)
    for (const Served& s : served) {
        if (EndlessHeads::named(s.head).answer.endless) {
            EXPECT_TRUE(TestEnv::waitUntil([&] { return s.server->hangUps() >= 1; }))
                << s.picture.toStdString() << " still read";
        }
    }

    // Two polls of the snapshot later (about 10 s), no server has got out
    // another byte and the client has grown by next to nothing.
    const double cpuFailed = client.cpuSeconds();
    const qint64 peakFailed = client.peakKb();
    std::vector<qint64> sentFailed;
    for (const Served& s : served)
        sentFailed.push_back(s.server->sent());
    const int polls = world.recorded("rpcSyncAssert").size();
    EXPECT_TRUE(TestEnv::waitUntil([&] { return world.recorded("rpcSyncAssert").size() >= polls + 2; }));
    for (std::size_t i = 0; i < served.size(); ++i)
        EXPECT_EQ(served[i].server->sent(), sentFailed[i]) << served[i].picture.toStdString() << " still read";
    const double cpuAfter = client.cpuSeconds();
    const qint64 peakAfter = client.peakKb();
    std::printf("endless heads: %.2f s of CPU until all 7 failed, %.2f s over the next two polls; peak %lld kB, "
                "then %lld kB\n",
        cpuFailed, cpuAfter - cpuFailed, peakFailed, peakAfter);
    EXPECT_LT(peakAfter - peakFailed, 16 * 1024);
    client.process.kill();
    client.process.waitForFinished();
}

// The preview's pictures (up to four of 520 MiB) go with the client: one
// ended by SIGTERM or SIGINT takes its preview folder along, as it ends, and
// what a kill left goes at the next start, before the log-in, but only once
// that start is the running client: a second start beside it leaves its
// pictures alone. A link someone put at the folder's name or inside it (on
// a disk that keeps no modes anyone may) goes as a link: what it leads to
// stays. A signal that was ignored when the client started (SIGINT, for a
// client a script starts with "&") stays ignored: the client lives through
// it.
TEST(ClientProcess, ThePreviewFolderGoesWithTheClient)
{
    SessionWorld world;
    const struct
    {
        const char* name;
        int signal;
        bool linkAtName; // what a kill left: a link at the folder's name, else the folder with a link inside
        bool ignoredAtStart;
    } cases[] = {
        { "SIGTERM", SIGTERM, false, false },
        { "SIGINT, a link at the folder's name", SIGINT, true, false },
        { "SIGINT ignored at start", SIGINT, false, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ClientProcess client(world, QStringLiteral("ending_%1_%2").arg(c.signal).arg(c.ignoredAtStart));
        const QString root = QStringLiteral("%1/tmp/vantrel-%2").arg(client.dataRoot).arg(::geteuid());
        const QString folder = root + "/vantrel_preview";
        const QString elsewhere = TestEnv::freshDir(QStringLiteral("elsewhere_%1").arg(c.signal));
        QFile kept(elsewhere + "/kept");
        ASSERT_TRUE(kept.open(QIODevice::WriteOnly));
        kept.close();
        client.environment.insert("TMPDIR", client.dataRoot + "/tmp");
        if (c.ignoredAtStart)
            client.launcher = QStringList { "env", "--ignore-signal=INT" };
        const auto plant = [&] {
            QDir().mkpath(folder);
            QFile::setPermissions(root, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            QFile picture(folder + "/render");
            picture.open(QIODevice::WriteOnly);
            picture.write(QByteArray(1 << 20, 'r'));
        };
        // As a kill left it.
        if (c.linkAtName) {
            QDir().mkpath(root);
            ASSERT_TRUE(QFile::link(elsewhere, folder));
        } else {
            plant();
            ASSERT_TRUE(QFile::link(elsewhere, folder + "/inside"));
        }
        client.start({ "runas", "restart" });
        ASSERT_TRUE(TestEnv::waitUntil([&] { return client.listening(); }, std::chrono::seconds(60)));
        EXPECT_FALSE(QFileInfo::exists(folder) || QFileInfo(folder).isSymLink()) << "what a kill left";
        plant(); // as an open preview holds it
        EXPECT_EQ(client.run("VantrelSystemTrayIcon", { "runas" }), 0) << "a second start hands over";
        EXPECT_TRUE(QFileInfo::exists(folder + "/render")) << "a second start took the running client's pictures";
        const pid_t pid = pid_t(client.process.processId());
        int ending = c.signal;
        if (c.ignoredAtStart) {
            // The kernel drops an ignored signal as it is sent: once kill()
            // returns, the client has met it.
            ASSERT_EQ(::kill(pid, SIGINT), 0);
            EXPECT_TRUE(client.listening()) << "lives through SIGINT";
            EXPECT_TRUE(QFileInfo::exists(folder));
            ending = SIGTERM;
        }
        ASSERT_EQ(::kill(pid, ending), 0);
        ASSERT_TRUE(client.process.waitForFinished(60000));
        EXPECT_EQ(client.process.exitStatus(), QProcess::CrashExit) << "ended by the signal, as before";
        EXPECT_EQ(client.process.exitCode(), ending) << "the signal that ended it";
        EXPECT_FALSE(QFileInfo::exists(folder));
        EXPECT_TRUE(QFileInfo(root).isDir());
        EXPECT_TRUE(QFileInfo::exists(elsewhere + "/kept")) << "removed through a link";
    }
}

// A home of 300 MB and 22 adverts of 90 MB: the pictures take what the disk
// has above its margin and no more, while another program of the user's
// writes and removes a file of 16 MiB beside them over and over: none of its
// writes fails for room.
TEST(ClientProcess, AdvertsOnASmallHomeLeaveTheMarginToOtherPrograms)
{
    if (!SmallDisk::mayMount())
        GTEST_SKIP() << "mounting a small disk needs root";
    SmallDisk home(qint64(300) << 20);
    ASSERT_TRUE(home.mounted);
    const QString folder = TestEnv::freshDir("small_home_adverts");
    ASSERT_TRUE(QDir().mkpath(folder + "/files"));
    QStringList adverts;
    {
        QFile heavy(folder + "/files/advert_0.jpg");
        ASSERT_TRUE(heavy.open(QIODevice::WriteOnly));
        std::mt19937_64 random(67);
        QByteArray chunk(1 << 20, Qt::Uninitialized);
        for (int i = 0; i < 90; ++i) {
            for (int j = 0; j < chunk.size(); j += 8) {
                const quint64 value = random();
                std::memcpy(chunk.data() + j, &value, 8);
            }
            ASSERT_EQ(heavy.write(chunk), chunk.size());
        }
    }
    for (int i = 0; i < 22; ++i) {
        const QString name = QStringLiteral("advert_%1.jpg").arg(i);
        if (i > 0) {
            ASSERT_EQ(::link(QFile::encodeName(folder + "/files/advert_0.jpg").constData(),
                          QFile::encodeName(folder + "/files/" + name).constData()),
                0);
        }
        adverts << name;
    }
    SessionWorld world(withAdverts(adverts, folder));
    ClientProcess client(world, "small_home");
    client.environment.insert("XDG_CACHE_HOME", home.folder + "/cache");
    const qint64 margin = qint64(64) << 20;
    const qint64 written = qint64(16) << 20;
    std::atomic<bool> done { false };
    std::atomic<int> failedWrites { 0 };
    std::atomic<qint64> leastFree { home.free().bytes };
    std::thread other([&] {
        const QByteArray path = QFile::encodeName(home.folder + "/other_program.bin");
        const QByteArray block(1 << 20, 'o');
        while (!done) {
            const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            for (qint64 at = 0; fd >= 0 && at < written; at += block.size()) {
                if (::write(fd, block.constData(), block.size()) != block.size())
                    ++failedWrites;
                leastFree = std::min(leastFree.load(), home.free().bytes + at + block.size());
            }
            if (fd < 0 || ::fsync(fd) != 0)
                ++failedWrites;
            if (fd >= 0)
                ::close(fd);
            ::unlink(path.constData());
        }
    });
    client.start({ "runas" });
    QString log;
    const auto ended = [&](int i) {
        const QString advert = QStringLiteral("picture adv_%1 ").arg(i);
        return log.contains(advert + "not fetched from")
            || log.contains(QRegularExpression(advert + "from .* decoded"));
    };
    const bool all = TestEnv::waitUntil(
        [&] {
            log += client.readLog();
            if (client.process.state() != QProcess::Running)
                return true;
            for (int i = 0; i < 20; ++i)
                if (!ended(i))
                    return false;
            return true;
        },
        // The adverts come one after another, each after the pool's pause:
        // a deadline that only catches adverts that never end.
        std::chrono::minutes(10));
    done = true;
    other.join();
    EXPECT_TRUE(all && client.process.state() == QProcess::Running) << client.ending(log);
    EXPECT_EQ(failedWrites, 0) << "writes of the other program that failed";
    EXPECT_GE(leastFree, margin - (qint64(2) << 20)) << "bytes the user's programs had at the least";
    EXPECT_TRUE(log.contains("磁盘空间不足")) << "no advert was refused for room";
    std::printf("least free beside the other program's file: %lld MiB of a margin of %lld MiB\n",
        leastFree.load() >> 20, margin >> 20);
    client.process.kill();
    client.process.waitForFinished();
}

// By hand (VTL_SLOW_LINE=1, best beside a load): through one line of
// 700 KB/s shared by the pictures, the real client shows a camera's 50 MP
// frame of 3:2 (23 MB) as its avatar, a grainy 4K render of 22 MB as its
// customer-service picture and a camera's 24 MP JPEG of 11 MB as an advert,
// each far longer on its way than the time-out, with its memory within
// 150 MB of where it rests. About a minute and a half of transfer.
TEST(ClientProcess, PicturesShowThroughASlowLine)
{
    if (qEnvironmentVariableIsEmpty("VTL_SLOW_LINE"))
        GTEST_SKIP() << "VTL_SLOW_LINE=1 runs it";
    const PictureRun resting = runWithPictures({ "photo.png", "camera.jpg" }, QString(), "slow_resting");
    ASSERT_TRUE(resting.alive);
    PacedHttpServer line(700'000);
    line.serve("/render.png", TestPictures::written("grain-png8-rgb-3840x2160.png"));
    line.serve("/camera.jpg", TestPictures::written("grain-jpeg-q95-6000x4000.jpg"));
    line.serve("/frame.jpg", TestPictures::written("grain-jpeg-q95-8688x5792.jpg"));
    const QString advert = line.url("/camera.jpg");
    SessionWorld world([advert](render_standin::StandinConfig& config) {
        config.adverts = QJsonArray { QJsonObject { { "imgUrl", advert }, { "goUrl", "" } } };
    });
    changeAccount(world, { { "avatar", line.url("/frame.jpg") }, { "customerWXImgUrl", line.url("/render.png") } });
    ClientProcess client(world, "slow_line");
    const auto start = std::chrono::steady_clock::now();
    client.start({ "runas" });
    QString log;
    const QRegularExpression customer(
        "picture qr_customer from " + QRegularExpression::escape(line.url("/render.png")) + " decoded at \\d+ x \\d+");
    const QRegularExpression carousel(
        "picture adv_0 from " + QRegularExpression::escape(advert) + " decoded at \\d+ x \\d+");
    const QRegularExpression avatar(
        "picture user_icon from " + QRegularExpression::escape(line.url("/frame.jpg")) + " decoded at \\d+ x \\d+");
    const bool shown = TestEnv::waitUntil(
        [&] {
            log += QString::fromUtf8(client.process.readAll());
            return client.process.state() != QProcess::Running
                || (log.contains(customer) && log.contains(carousel) && log.contains(avatar));
        },
        std::chrono::minutes(5));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_TRUE(shown && client.process.state() == QProcess::Running) << log.right(4000).toStdString();
    const qint64 peakKb = client.peakKb();
    EXPECT_LT(peakKb - resting.peakKb, 150 * 1024) << "resting at " << resting.peakKb << " kB";
    std::printf("through 700 KB/s: all three shown %.1f s after the start, %lld bytes sent; peak %lld kB (resting %lld kB)\n",
        seconds, line.bodyBytes(), peakKb, resting.peakKb);
    client.process.kill();
    client.process.waitForFinished();
}
