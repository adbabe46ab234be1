// The account snapshot kept current by polling the stand-in: merges, the
// pace, the rendering heartbeat, and the two verdicts that end the polling.
#include "log_capture.h"
#include "session_world.h"

#include "filepath.h"
#include "platform/app_paths.h"
#include "utils.h"

#include "protocol.pb.h"

#include <QDateTime>
#include <QJsonArray>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

namespace {

// Snapshots handed to the callback, from the polling thread.
class CallbackLog
{
public:
    // The lambda stores a full copy of the snapshot, so what a test reads later does not depend on
    // how long the session keeps the object it passed.
    Session::AssetCallback callback()
    {
        return [this](const protocol::Asset& asset) {
            std::lock_guard<std::mutex> lock(mutex);
            received.push_back(asset);
        };
    }
    int count() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return int(received.size());
    }
    // Returns a copy, because a reference into the vector would be read outside the lock while
    // another snapshot may be appended. With nothing received it gives a default Asset, so a test
    // sees an empty snapshot instead of calling back() on an empty vector.
    protocol::Asset last() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return received.empty() ? protocol::Asset() : received.back();
    }

private:
    mutable std::mutex mutex;
    std::vector<protocol::Asset> received;
};

struct SignalCount
{
    // Both counters are atomic because the lambdas are connected without a context object: Qt then
    // runs them directly on the thread that emits the signal, which may be the polling thread,
    // while the test reads the counts.
    std::atomic<int> otherLogin { 0 };
    std::atomic<int> offline { 0 };

    void watch(Session& session)
    {
        QObject::connect(&session, &Session::sglOtherLogin, [this] { ++otherLogin; });
        QObject::connect(&session, &Session::sglOffline, [this] { ++offline; });
    }
};

// Keeps the milliseconds of the recorded time, since the pace test compares gaps of a few tens of
// milliseconds.
qint64 recordedMs(const QJsonObject& entry)
{
    return QDateTime::fromString(entry.value("time").toString(), Qt::ISODateWithMs).toMSecsSinceEpoch();
}

// Keeps the order of the record, so comparing the list checks which call came first as well as
// which calls were made.
QStringList methodsOf(const QList<QJsonObject>& entries)
{
    QStringList methods;
    for (const QJsonObject& entry : entries)
        methods.append(entry.value("method").toString());
    return methods;
}

// The ids are sorted so that the order of the mapping does not matter; the caller has to give its
// expected list in ascending order too. The state check is an EXPECT because gtest's ASSERT macros
// cannot be used in a function that returns a value.
QStringList heartbeatIds(const QJsonObject& entry)
{
    QStringList ids;
    for (const QJsonValue& task : entry.value("fields").toObject().value("mapping").toArray()) {
        EXPECT_EQ(task.toObject().value("taskState").toString(), "TaskState_Rendering");
        ids.append(task.toObject().value("taskId").toString());
    }
    ids.sort();
    return ids;
}

// The job logs its end and polls no more.
void expectThePollingEnded(const SessionWorld& world, const LogCapture& log)
{
    ASSERT_TRUE(waitUntil([&] { return log.contains("E 同步资产线程退出"); }));
    // The count is taken only after the end has been logged, so a poll that was still under way
    // before that line is not mistaken for a new one. The wait below is expected to run out: 300
    // ms without growth is the proof.
    const int polls = world.recorded("rpcSyncAssert").size();
    EXPECT_FALSE(
        waitUntil([&] { return world.recorded("rpcSyncAssert").size() > polls; }, std::chrono::milliseconds(300)))
        << "the job has ended";
}

} // namespace

TEST(Polling, MergesTheChangesAndCallsBackOnlyWhenSomethingChanged)
{
    SessionWorld world;
    CallbackLog callbacks;
    // Set before the log-in, so the count of 0 below also shows that the snapshot which comes with
    // the log-in does not call back.
    world.session().setSyncAssetCallback(callbacks.callback());
    ASSERT_TRUE(world.loginDefault());
    Session& session = world.session();

    // A start value of -1 cannot pass for the configured pace, so the comparison shows that the
    // poll really wrote the interval.
    int interval = -1;
    EXPECT_TRUE(session.syncAssetOnce(interval));
    EXPECT_EQ(interval, world.config().pollSeconds);
    EXPECT_EQ(callbacks.count(), 0) << "nothing changed since the log-in";

    const QString kept = world.submitTask();
    const QString dropped = world.submitTask();
    // No poll is made by hand between the submissions and this wait, so the callback has to come
    // from the background. One call is enough here, because a single poll may bring both tasks.
    ASSERT_TRUE(waitUntil([&] { return callbacks.count() >= 1; }));
    world.step();
    ASSERT_TRUE(session.syncAssetOnce(interval));
    EXPECT_EQ(session.getTaskStatus(kept), protocol::TaskState_Rendering);
    // The callback gets the whole snapshot and not just the change: both tasks are in it.
    EXPECT_EQ(callbacks.last().taskasset().taskentity().size(), 2);

    QString errorMsg;
    // The task is cancelled first so that it is in a finished state when it is deleted.
    ASSERT_TRUE(session.cancelRenderTask(errorMsg, { dropped })) << errorMsg.toStdString();
    ASSERT_TRUE(session.deleteTaskList({ dropped }, errorMsg)) << errorMsg.toStdString();
    ASSERT_TRUE(session.syncAssetOnce(interval));
    // Merging map entries can add or change tasks but not take one away. The missing id therefore
    // shows that the task part was replaced, and the remaining one that the replacement carried
    // the full list.
    const protocol::Asset snapshot = session.getAsset();
    EXPECT_EQ(snapshot.taskasset().taskentity().count(dropped.toStdString()), 0u) << "a deletion covers the task part";
    EXPECT_EQ(snapshot.taskasset().taskentity().count(kept.toStdString()), 1u);
    // Protobuf does not fix the order in which map entries are serialized; with a single task
    // left, the task map cannot make equal snapshots differ in their bytes.
    EXPECT_EQ(callbacks.last().SerializeAsString(), snapshot.SerializeAsString());
}

// A large account's snapshot is far over the library's default limit of
// 4 MB (about 45,000 tasks): it comes whole with the log-in, and with a poll
// that carries every task again after a deletion.
TEST(Polling, ALargeAccountsSnapshotArrivesWhole)
{
    // More than twice the 45,000 tasks at which the default limit is reached. As a constexpr it
    // can be used in the lambda below without being captured.
    constexpr int kTasks = 100000;
    SessionWorld world(
        [](render_standin::StandinConfig& config) { config.accounts.front().completedTasks = kTasks; });
    // Tens of megabytes take their time on a busy machine; the limit is the case here, not the deadline.
    world.options().rpcDeadline = std::chrono::seconds(60);
    CallbackLog callbacks;
    world.session().setSyncAssetCallback(callbacks.callback());
    LogCapture log;
    ASSERT_TRUE(world.loginDefault()) << log.lines().join('\n').toStdString();
    Session& session = world.session();

    const protocol::Asset loggedIn = session.getAsset();
    ASSERT_EQ(loggedIn.taskasset().taskentity().size(), kTasks);
    // Guards the premise of the test: 4 << 20 is 4,194,304 bytes. Should the task entries ever
    // shrink below that in total, this fails instead of letting the case pass without testing the
    // limit.
    EXPECT_GT(loggedIn.ByteSizeLong(), size_t(4) << 20) << "the case is over the old limit";

    // Which task goes does not matter. The id is taken from the snapshot because the order of a
    // protobuf map is unspecified, and it is copied so that it can be looked up in the later
    // snapshot.
    const std::string gone = loggedIn.taskasset().taskentity().begin()->first;
    QString errorMsg;
    ASSERT_TRUE(session.deleteTaskList({ QString::fromStdString(gone) }, errorMsg)) << errorMsg.toStdString();
    ASSERT_TRUE(waitUntil([&] { return callbacks.count() >= 1; }, std::chrono::seconds(60)))
        << log.lines().join('\n').toStdString();
    const protocol::Asset polled = callbacks.last();
    // The cover flag shows that this poll carried the complete task part, so the 99,999 entries
    // below came over the wire in one answer and are not left over from the log-in.
    EXPECT_TRUE(polled.taskasset().needcover());
    EXPECT_EQ(polled.taskasset().taskentity().size(), kTasks - 1);
    EXPECT_EQ(polled.taskasset().taskentity().count(gone), 0u);
    EXPECT_FALSE(log.mentions("Received message larger than max")) << log.lines().join('\n').toStdString();
}

// The limit stays bounded: an answer of more than 64 MB fails like a
// transport failure instead of taking what memory it likes.
TEST(Polling, AnAnswerOverSixtyFourMegabytesIsRefused)
{
    SessionWorld world([](render_standin::StandinConfig& config) {
        // 64 << 20 is 67,108,864 characters of one byte each in UTF-8, so the name alone fills the
        // 64 MB and the fields around it push the answer over the limit.
        config.accounts.front().nickName = QString(64 << 20, 'n');
    });
    world.options().rpcDeadline = std::chrono::seconds(60);
    LogCapture log;
    QString errorMsg;
    EXPECT_FALSE(world.loginDefault(&errorMsg));
    // The log line tells the size limit apart from other reasons for a failed log-in, such as the
    // deadline. The user id of -1 then shows that nothing of the refused answer was taken over.
    EXPECT_TRUE(log.mentions("Received message larger than max")) << log.lines().join('\n').toStdString();
    EXPECT_EQ(world.session().getUserId(), -1);
}

TEST(Polling, TheJobStartsOnceAndFollowsTheServersPaceWithAOneSecondFloor)
{
    // One second of the session's pace lasts 40 ms here, so a pace of 3 s means gaps of 120 ms and
    // the first wait of 5 s takes 200 ms.
    constexpr int kUnitMs = 40;
    struct Case
    {
        int pollSeconds;
        int gapUnits;
    };
    // A pace of 3 is followed as it is, with gaps of at least 3 x 40 - 10 = 110 ms. Both 0 and -2
    // are raised to one second, which gives at least 1 x 40 - 10 = 30 ms.
    for (const Case c : { Case { 3, 3 }, Case { 0, 1 }, Case { -2, 1 } }) {
        SessionWorld world([&](render_standin::StandinConfig& config) { config.pollSeconds = c.pollSeconds; });
        world.options().pollSecond = std::chrono::milliseconds(kUnitMs);
        ASSERT_TRUE(world.loginDefault());
        world.clearRecord();
        const qint64 started = QDateTime::currentMSecsSinceEpoch();
        // Called for its side effect, the start of the polling job; the snapshot is dropped. The
        // second call comes while the job exists and must not start another.
        world.session().getAsset();
        world.session().getAsset();
        ASSERT_TRUE(waitUntil([&] { return world.recorded("rpcSyncAssert").size() >= 4; }));
        const QList<QJsonObject> polls = world.recorded("rpcSyncAssert");
        // The bound is 5 x 40 - 10 = 190 ms, where the 10 ms allow for the precision of timers and
        // recorded times.
        EXPECT_GE(recordedMs(polls.front()) - started, 5 * kUnitMs - 10) << "the first poll waits 5 s";
        // A second job, or no floor under the server's pace, would make the gaps shorter.
        for (int i = 1; i < polls.size(); ++i) {
            const qint64 gap = recordedMs(polls[i]) - recordedMs(polls[i - 1]);
            EXPECT_GE(gap, c.gapUnits * kUnitMs - 10) << "loadingSeconds " << c.pollSeconds;
            // The upper bound is wide for the sake of busy machines, yet still catches a job that
            // ignores the shortened second: with a pace of 3 its gaps would be 3000 ms.
            EXPECT_LE(gap, 2000) << "loadingSeconds " << c.pollSeconds;
        }
    }
}

TEST(Polling, ThePollCarriesTheSessionAndTheVersions)
{
    // The directory has to exist before the file can be written, and the file is in place before
    // the session is made, so it does not matter at which moment the session reads the version.
    Filepath::createDir(Filepath::join({ AppPaths::appDir(), "maxscript" }));
    QString error;
    ASSERT_TRUE(Utils::simpleWriteFile(
        Filepath::join({ AppPaths::appDir(), "maxscript", "version.ini" }), "[vantrel]\nversion=1700000123\n", error));
    SessionWorld world;
    ASSERT_TRUE(world.loginDefault());
    int interval = 0;
    world.session().syncAssetOnce(interval);
    const QJsonObject fields = world.recorded("rpcSyncAssert").last().value("fields").toObject();
    EXPECT_EQ(fields.value("version").toInt(), 1);
    EXPECT_EQ(fields.value("clientVersion").toString(), "5.0.0.1");
    EXPECT_EQ(fields.value("scriptVersion").toString(), "1700000123");
    // The key is not known beforehand, so it is read from the recorded log-in: the poll must carry
    // the same one.
    EXPECT_EQ(fields.value("sessionKey").toString(),
        world.recorded("rpcLogin").last().value("fields").toObject().value("sessionKey").toString());
    Filepath::remove(Filepath::join({ AppPaths::appDir(), "maxscript" }));
}

// Rendering tasks are reported ahead of the first poll, then ahead of the
// first poll more than 300 s after the last heartbeat, and never without one.
TEST(Heartbeat, NamesTheRenderingTasksAtItsPace)
{
    SessionWorld world;
    ASSERT_TRUE(world.loginDefault());
    // The step lies between the submissions on purpose. The first two tasks start to render with
    // it, while the third is submitted afterwards, stays queued and must be missing from the
    // heartbeat.
    const QString first = world.submitTask();
    const QString second = world.submitTask();
    world.step();
    const QString queued = world.submitTask();

    // A client that logs in now sees two tasks rendering in its first snapshot.
    std::unique_ptr<Session> client = world.makeSession();
    QString errorMsg;
    ASSERT_TRUE(client->login(world.account().phone, world.account().password, errorMsg));
    world.clearRecord();
    int interval = 0;
    // The record was cleared after the log-in, so the exact list of two calls shows that the first
    // poll sends a heartbeat without waiting 300 s, and sends it before the poll itself.
    ASSERT_TRUE(client->syncAssetOnce(interval));
    QList<QJsonObject> record = world.recordedAll();
    ASSERT_EQ(methodsOf(record), (QStringList { "rpcClientHebertRenderTask", "rpcSyncAssert" }));
    EXPECT_EQ(heartbeatIds(record.front()), (QStringList { first, second }));
    EXPECT_EQ(record.front().value("fields").toObject().value("sessionKey"),
        record.back().value("fields").toObject().value("sessionKey"));

    struct Pace
    {
        qint64 advance;
        bool heartbeat;
    };
    // Seconds since the last heartbeat, row by row: 100, then 300, which is not yet more than 300,
    // then 301, which sends one and starts the count again; then 300 and 301 once more.
    for (const Pace pace :
        { Pace { 100, false }, Pace { 200, false }, Pace { 1, true }, Pace { 300, false }, Pace { 1, true } }) {
        world.advanceClock(pace.advance);
        world.clearRecord();
        ASSERT_TRUE(client->syncAssetOnce(interval));
        EXPECT_EQ(world.recorded("rpcClientHebertRenderTask").size(), pace.heartbeat ? 1 : 0) << pace.advance;
    }

    // Runs the rendering to its end for all the tasks, the one submitted late included, because a
    // single task still rendering would be reason enough for a heartbeat.
    for (int i = 0; i < world.config().renderSteps + 1; ++i)
        world.step();
    // This poll is needed before the clock moves on: the heartbeat goes out ahead of its poll, so
    // it can only name what the snapshot already held says.
    ASSERT_TRUE(client->syncAssetOnce(interval));
    EXPECT_NE(client->getTaskStatus(first), protocol::TaskState_Rendering);
    // With 301 s gone a heartbeat is due, so its absence can only come from the lack of rendering
    // tasks and not from the pace.
    world.advanceClock(301);
    world.clearRecord();
    ASSERT_TRUE(client->syncAssetOnce(interval));
    EXPECT_EQ(methodsOf(world.recordedAll()), QStringList { "rpcSyncAssert" }) << "nothing renders: no heartbeat";
    Q_UNUSED(queued);
}

TEST(Heartbeat, ATransportFailureChangesNothing)
{
    SessionWorld world;
    ASSERT_TRUE(world.loginDefault());
    world.submitTask();
    world.step();
    std::unique_ptr<Session> client = world.makeSession();
    QString errorMsg;
    ASSERT_TRUE(client->login(world.account().phone, world.account().password, errorMsg));
    // The number is how many calls fail, so only the next heartbeat is hit and one sent after it
    // would succeed.
    world.setFaults({ { "fail", QJsonObject { { "rpcClientHebertRenderTask", 1 } } } });
    LogCapture log;
    int interval = 0;
    EXPECT_TRUE(client->syncAssetOnce(interval)) << "the poll itself goes on";
    EXPECT_TRUE(log.contains("E gRPC错误: 14 stand-in fault: transport failure"));
    world.clearRecord();
    // The clock has not moved since the failed heartbeat. That attempt used up its turn, so the
    // next one is due more than 300 s later, the same as after a success.
    ASSERT_TRUE(client->syncAssetOnce(interval));
    EXPECT_TRUE(world.recorded("rpcClientHebertRenderTask").isEmpty()) << "not repeated before its turn";
}

TEST(Polling, ThirtyTransportFailuresInARowGoOffline)
{
    SessionWorld world;
    ASSERT_TRUE(world.loginDefault());
    Session& session = world.session();
    SignalCount seen;
    seen.watch(session);
    LogCapture log;
    int interval = 7;

    // 29 failures, then a success: the count starts again.
    world.setFaults({ { "fail", QJsonObject { { "rpcSyncAssert", 29 } } } });
    // All thirty calls have to return true: 29 of them are failures one short of the limit, and
    // the last succeeds and writes the server's pace over the 7.
    for (int i = 0; i < 30; ++i)
        ASSERT_TRUE(session.syncAssetOnce(interval));
    EXPECT_EQ(interval, world.config().pollSeconds);
    EXPECT_TRUE(log.contains("W 请求资产失败:29次"));

    world.setFaults({ { "fail", QJsonObject { { "rpcSyncAssert", -1 } } } });
    world.clearRecord();
    // Another 29 failures, which makes 58 with those above. Had the success between them not
    // cleared the count, the first failure of this loop would already have gone offline.
    for (int i = 1; i < 30; ++i)
        ASSERT_TRUE(session.syncAssetOnce(interval)) << i;
    EXPECT_EQ(seen.offline, 0);
    EXPECT_EQ(interval, world.config().pollSeconds) << "a failed poll keeps the pause";

    // The job makes the 30th failure, signals once and ends.
    session.getAsset();
    ASSERT_TRUE(waitUntil([&] { return seen.offline == 1; }));
    expectThePollingEnded(world, log);
    EXPECT_TRUE(log.contains("W 请求资产失败:30次"));
    // 29 polls by hand and one by the job: the count of failures belongs to the session and is
    // shared by both ways of polling.
    EXPECT_EQ(world.recorded("rpcSyncAssert").size(), 30);
    EXPECT_EQ(seen.offline, 1);
    EXPECT_EQ(seen.otherLogin, 0);
}

TEST(Polling, ALoginElsewhereEndsThePollingAfterOneSignal)
{
    SessionWorld world;
    ASSERT_TRUE(world.loginDefault());
    Session& session = world.session();
    SignalCount seen;
    seen.watch(session);
    LogCapture log;

    // The job first lives through three failures. Waiting for the fourth poll makes sure that it
    // has recovered and is running normally before the other log-in takes place.
    world.setFaults({ { "fail", QJsonObject { { "rpcSyncAssert", 3 } } } });
    session.getAsset();
    ASSERT_TRUE(waitUntil([&] { return world.recorded("rpcSyncAssert").size() >= 4; }));

    std::unique_ptr<Session> elsewhere = world.makeSession();
    QString errorMsg;
    ASSERT_TRUE(elsewhere->login(world.account().phone, world.account().password, errorMsg));
    ASSERT_TRUE(waitUntil([&] { return seen.otherLogin == 1; }));
    expectThePollingEnded(world, log);
    EXPECT_TRUE(log.contains("E 服务器返回错误: 17 账号已在其他地方登录"));
    EXPECT_EQ(seen.otherLogin, 1);
    EXPECT_EQ(seen.offline, 0);
}

TEST(Polling, EachAnswerCodeAndWhatItDoes)
{
    struct Case
    {
        int code;
        bool goesOn;
        int otherLogin;
    };
    // Codes 6 and 17 end the polling with the first answer, so one call is enough. Code 5 is
    // polled 35 times, which is over the limit of 30: if refusals counted as transport failures,
    // the offline signal would have come.
    for (const Case c : { Case { 6, false, 1 }, Case { 17, false, 1 }, Case { 5, true, 0 } }) {
        SessionWorld world;
        ASSERT_TRUE(world.loginDefault());
        SignalCount seen;
        seen.watch(world.session());
        world.setFaults({ { "pollCode", c.code } });
        int interval = 9;
        for (int i = 0; i < (c.goesOn ? 35 : 1); ++i)
            EXPECT_EQ(world.session().syncAssetOnce(interval), c.goesOn) << c.code;
        EXPECT_EQ(seen.otherLogin, c.otherLogin) << c.code;
        EXPECT_EQ(seen.offline, 0) << c.code << ": a refusal is not a transport failure";
        // The start value of 9 survives in all three cases, so an answer with an error code does
        // not change the pace.
        EXPECT_EQ(interval, 9) << c.code;
    }
}

TEST(CostEstimate, PersonalAccountsOnly)
{
    struct Case
    {
        int memberRole;
        float balance;
        float cost;
        bool mayArrear;
        bool reachesWith48x2;
        bool reachesWith64x3;
    };
    // The added cost is 6 per machine of 48 cores, and reaching the balance exactly is enough. In
    // the first row the estimate already does so, hence true even for 64 cores without a price. In
    // the third, 9.5 + 6 x 2 = 21.5 stays below 22.
    const Case cases[] = {
        { 0, 22, 22, true, true, true }, // the estimate equals the balance
        { 0, 22, 10, false, true, false }, // 10 + 6 x 2 = 22; 64 cores have no price
        { 0, 22, 9.5f, false, false, false },
        { 1, 22, 30, false, false, false }, // company accounts never take part
        { 3, -5, 30, false, false, false },
    };
    for (const Case& c : cases) {
        SessionWorld world([&](render_standin::StandinConfig& config) {
            config.accounts.front().memberRole = c.memberRole;
            config.accounts.front().balance = c.balance;
        });
        ASSERT_TRUE(world.loginDefault());
        Session& session = world.session();
        LogCapture log;
        // Has to come before the two questions below: it stores the estimate to which mayArrears
        // adds the price of the extra machines.
        EXPECT_EQ(session.setMayCost(c.cost), c.mayArrear) << c.memberRole << " " << c.cost;
        EXPECT_EQ(session.mayArrears(48, 2), c.reachesWith48x2) << c.memberRole << " " << c.cost;
        EXPECT_EQ(session.mayArrears(64, 3), c.reachesWith64x3) << c.memberRole << " " << c.cost;
        EXPECT_EQ(session.getUserRole(), c.memberRole);
        // Arrears go by the sign of the balance alone. The account with role 3 and a balance of -5
        // is in arrears although its estimates take no part.
        EXPECT_EQ(session.isArrears(), c.balance < 0);
        if (c.mayArrear) {
            EXPECT_TRUE(log.mentions("E 可能会欠费, 余额: 22 预估消费: 22"));
        }
    }
}

TEST(CostEstimate, ACallbackMayAskTheSessionWhileThePollHoldsItsLock)
{
    SessionWorld world;
    std::atomic<int> answered { 0 };
    world.session().setSyncAssetCallback([&](const protocol::Asset& asset) {
        Session& session = world.session();
        // One more than the balance, so the estimate exceeds it and the call has something to
        // compare with the account's data.
        session.setMayCost(asset.basicasset().balance() + 1);
        session.getUserBalance();
        session.getTaskStatus("none");
        session.getAsset();
        session.getRechargeUrl();
        // Counted last, so a count of 1 proves that each call above returned. If one of them
        // blocked on the lock held by the poll, the wait below would run out.
        ++answered;
    });
    ASSERT_TRUE(world.loginDefault());
    world.submitTask();
    ASSERT_TRUE(waitUntil([&] { return answered >= 1; }));
}

TEST(TaskState, LookupAndFinishedStates)
{
    SessionWorld world;
    ASSERT_TRUE(world.loginDefault());
    Session& session = world.session();
    LogCapture log;
    // An unknown id gives 0 and counts as not finished, so a caller cannot take a task missing
    // from the snapshot for a completed one.
    EXPECT_EQ(session.getTaskStatus("no-such-task"), 0);
    EXPECT_FALSE(session.taskIsFinished("no-such-task"));
    EXPECT_TRUE(log.contains("I 查询任务状态的时候没找找到对应的任务 no-such-task"));

    const QString taskId = world.submitTask();
    ASSERT_TRUE(waitUntil([&] { return session.getTaskStatus(taskId) == protocol::TaskState_Queued; }));
    EXPECT_FALSE(session.taskIsFinished(taskId));
    QString errorMsg;
    ASSERT_TRUE(session.cancelRenderTask(errorMsg, { taskId }));
    // No step was made, so the task did not render at all; being cancelled is enough to count as
    // finished.
    ASSERT_TRUE(waitUntil([&] { return session.getTaskStatus(taskId) == protocol::TaskState_UserCanceled; }));
    EXPECT_TRUE(session.taskIsFinished(taskId));
}

// The short calls give up at their deadline, so a stalled service fails a
// login instead of holding it; the snapshot poll waits for its own longer
// deadline, so a slow answer still counts and never adds to the failures
// that send the client offline.
TEST(Deadlines, AStalledLoginFailsAndASlowPollStillCounts)
{
    SessionWorld world;
    // The stalls below are chosen around these two values. 4000 ms is over the short deadline of
    // 1000 ms, so the log-in fails; 2500 ms is over it too but well under 20 s, so the poll
    // succeeds only if it uses its own deadline.
    world.options().rpcDeadline = std::chrono::milliseconds(1000);
    world.options().syncDeadline = std::chrono::seconds(20);
    {
        LogCapture log;
        world.setFaults({ { "stall", QJsonObject { { "rpcLogin", 4000 } } } });
        QString errorMsg = "kept";
        EXPECT_FALSE(world.loginDefault(&errorMsg)) << "a stalled login gives up at the deadline";
        // The text set beforehand is gone: a log-in that fails in transport leaves the message
        // empty and puts the reason in the log.
        EXPECT_TRUE(errorMsg.isEmpty());
        EXPECT_TRUE(log.mentions("E gRPC 错误: ")) << log.lines().join('\n').toStdString();
    }
    world.setFaults({});
    ASSERT_TRUE(world.loginDefault());

    LogCapture log;
    world.setFaults({ { "stall", QJsonObject { { "rpcSyncAssert", 2500 } } } });
    int interval = -1;
    EXPECT_TRUE(world.session().syncAssetOnce(interval));
    EXPECT_EQ(interval, world.config().pollSeconds) << "the slow answer was taken";
    EXPECT_FALSE(log.mentions("请求资产失败"));
}

// A service that takes the poll and never answers: the poll gives up at its
// deadline, counts as one failure, and the polling goes on with the next poll,
// whose snapshot the session takes.
TEST(Deadlines, AStalledPollEndsAtItsDeadlineAndTheNextPollRuns)
{
    SessionWorld world;
    world.options().syncDeadline = std::chrono::milliseconds(500);
    ASSERT_TRUE(world.loginDefault());
    const QString taskId = world.submitTask();
    // The session has to know the task as queued before the step makes it render. Its snapshot is
    // then out of date, and the state expected at the end can only come from a later poll.
    ASSERT_TRUE(waitUntil([&] { return world.session().getTaskStatus(taskId) == protocol::TaskState_Queued; }));
    world.step();
    // Whatever the outcome, the held call is let go before the session goes,
    // which waits for its poll.
    struct LetGo
    {
        // Declared after the world and therefore destroyed before it, also when an ASSERT leaves
        // the test early.
        SessionWorld& world;
        ~LetGo() { world.setFaults({}); }
    } letGo { world };

    LogCapture log;
    // Only the first poll hangs. The second is answered normally, which is what lets the test tell
    // a job that goes on from one that is stuck.
    world.setFaults({ { "hang", QJsonObject { { "rpcSyncAssert", 1 } } } });
    world.clearRecord();
    world.session().getAsset();
    ASSERT_TRUE(waitUntil([&] { return world.recorded("rpcSyncAssert").size() >= 2; }))
        << "the stalled poll still holds the job";
    EXPECT_TRUE(log.contains("W 请求资产失败:1次")) << log.lines().join('\n').toStdString();
    EXPECT_TRUE(log.mentions("E gRPC 错误: 4 ")) << "deadline exceeded";
    EXPECT_TRUE(waitUntil([&] { return world.session().getTaskStatus(taskId) == protocol::TaskState_Rendering; }))
        << "the next poll's snapshot arrives";
}
