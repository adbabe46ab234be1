// The tray client killed outright (SIGKILL) at moments when it starts
// children of its own: none of them, and no copy of the client, stays
// behind holding what it held, and the next start logs in by itself.
#include "client_process_fixture.h"
#include "session_world.h"
#include "test_env.h"
#include "test_pictures.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <thread>

namespace {

// The stand-in's adverts and the account's avatar, ordinary pictures served
// under /files/, so that each start of the client starts a row of decoders.
SessionWorld::Tune withOrdinaryPictures(const QStringList& adverts)
{
    const QString served = TestEnv::freshDir("served");
    QDir().mkpath(served + "/files");
    const struct
    {
        const char* name;
        QByteArray bytes;
    } pictures[] = { { "photo.png", TestPictures::withPhotoChunks(TestPictures::png16(400, 300)) },
        { "camera.jpg", TestPictures::cameraJpeg(3000, 2000, true) } };
    for (const auto& picture : pictures) {
        QFile file(served + "/files/" + picture.name);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(picture.bytes);
    }
    return [served, adverts](render_standin::StandinConfig& config) {
        config.filesDir = served;
        QJsonArray list;
        for (const QString& advert : adverts)
            list.append(QJsonObject { { "imgUrl", "/files/" + advert }, { "goUrl", "" } });
        config.adverts = list;
    };
}

} // namespace

// Killed at a moment of its first seconds after its log-in, while the
// decoders of a row of adverts and of the avatar start, the client leaves
// nothing of its own running, no copy of itself included, and the next
// start logs in by itself.
TEST(ClientProcess, KilledAfterItsLogInItLeavesNothingRunningAndLogsInAgain)
{
    QStringList adverts;
    for (int i = 0; i < 4; ++i)
        adverts << "photo.png"
                << "camera.jpg";
    SessionWorld world(withOrdinaryPictures(adverts));
    changeAccount(world,
        { { "userId", world.account().userId },
            { "avatar", world.service().addresses().webBase() + "/files/photo.png" } });
    ClientProcess client(world, "killed");
    std::mt19937 random(std::random_device {}());
    for (int loop = 0; loop < clientKillLoops(10); ++loop) {
        SCOPED_TRACE(loop);
        client.start({ "runas" });
        ASSERT_TRUE(TestEnv::waitUntil([&] { return client.loginAnswer().value("is_login").toBool(); }))
            << client.process.readAll().right(3000).toStdString();
        std::this_thread::sleep_for(std::chrono::milliseconds(random() % 2000));
        if (!killLeavesNothing(client))
            break;
    }
}
