/*
 * Builds protobuf Asset snapshots in memory, hands them to AssetRecords::build with a map from
 * thread count to price, and checks the plain records that come back: the account, the rows under
 * way, the finished tasks and the cost estimate. The two helpers fill a task and its cameras with
 * defaults that single tests then override. Tests that do not look at the estimate pass an empty
 * price map. The last test builds one content in many insertion orders, since the records must not
 * depend on how a protobuf map iterates.
 */
#include "asset_records.h"
#include "protocol.pb.h"
#include "session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <set>
#include <vector>

namespace {

// The map's operator[] creates the entry when the id is new, so a second call with the same id
// would reset these fields on the same task. The returned reference points into the asset and must
// not outlive it.
protocol::TaskAssetEntity& addTask(protocol::Asset& asset, const std::string& id, int state)
{
    protocol::TaskAssetEntity& task = (*asset.mutable_taskasset()->mutable_taskentity())[id];
    task.set_taskid(id);
    task.set_taskname("scene_" + id);
    // The cast lets the tables pass bare numbers such as 25 and 99 as states too.
    task.set_taskstate(protocol::TaskState(state));
    // 48 cores with model 1 make 48 threads, the count the field test expects and the one the cost
    // test finds a price for.
    task.set_cpucorenumber(48.0f);
    task.set_userselectedmodel(1);
    return task;
}

// The result address is made of the task's id and the camera, so the task needs its id first. It
// also shows later which camera an entry was taken from.
protocol::SubTaskEntity& addCamera(protocol::TaskAssetEntity& task, const std::string& camera)
{
    protocol::SubTaskEntity& sub = (*task.mutable_subtask())[camera];
    sub.set_camera(camera);
    sub.set_newresulturl("https://results.example/" + task.taskid() + "/" + camera);
    return sub;
}

} // namespace

TEST(AssetRecords, EmptySnapshotGivesEmptyRecords)
{
    // The real prices are passed here, so the zero estimate comes from having no rows and not from
    // having no prices.
    const AssetRecords records = AssetRecords::build(protocol::Asset(), Session::getCpuCoreNumberMayCostMap());
    EXPECT_EQ(records.account.nickName, "");
    EXPECT_EQ(records.account.balanceText, "0.00");
    EXPECT_EQ(records.account.vipLevel, 0);
    EXPECT_EQ(records.account.payTicketCount, 0);
    EXPECT_EQ(records.account.avatar, "");
    EXPECT_EQ(records.customerQrUrl, "");
    EXPECT_TRUE(records.underway.empty());
    EXPECT_TRUE(records.completed.empty());
    EXPECT_EQ(records.mayCost, 0.0f);
}

TEST(AssetRecords, AccountFromBasicPart)
{
    struct Case
    {
        float balance;
        const char* text;
    };
    // The finite balances are exact in a float, so the expected text is exact too: two decimals, a
    // plain minus sign, no thousands separators and no exponent. NaN and infinity have no decimal
    // form and read as a zero balance.
    const Case cases[] = {
        { 12.5f, "12.50" },
        { -3.0f, "-3.00" },
        { 1234567.5f, "1234567.50" },
        { std::numeric_limits<float>::quiet_NaN(), "0.00" },
        { std::numeric_limits<float>::infinity(), "0.00" },
    };
    for (const Case& c : cases) {
        protocol::Asset asset;
        protocol::BasicAsset& basic = *asset.mutable_basicasset();
        // Markup and non-ASCII text must come through unchanged: build does not escape the name.
        basic.set_nickname("小王 <b>");
        basic.set_balance(c.balance);
        basic.set_viplevel(3);
        basic.set_payticketcnt(2);
        basic.set_renderticketcnt(5);
        basic.set_avatar("https://img.example/a.png");
        basic.set_customerwximgurl("https://img.example/qr.png");
        const AssetRecords records = AssetRecords::build(asset, {});
        EXPECT_EQ(records.account.balanceText, c.text);
        EXPECT_EQ(records.account.nickName, "小王 <b>");
        EXPECT_EQ(records.account.vipLevel, 3);
        EXPECT_EQ(records.account.payTicketCount, 2);
        EXPECT_EQ(records.account.renderTicketCount, 5);
        EXPECT_EQ(records.account.avatar, "https://img.example/a.png");
        EXPECT_EQ(records.customerQrUrl, "https://img.example/qr.png");
    }
}

// Which tasks are under way (one row per camera) and which finished (one
// entry per task), by state.
TEST(AssetRecords, StatesSplitRowsAndFinishedTasks)
{
    struct Case
    {
        int state;
        size_t rows;
        size_t finished;
    };
    // Five states end a task, and any other number in the table leaves it under way, 25 and 99
    // included. A finished render still counts as under way until its result is uploaded. The task
    // has two cameras, so it gives two rows while under way but a single entry once finished.
    const Case cases[] = {
        { protocol::TaskState_Rendering, 2, 0 },
        { protocol::TaskState_RenderSucceed, 2, 0 },
        { protocol::TaskState_ResultUploading, 2, 0 },
        { protocol::TaskState_RenderFailed, 0, 1 },
        { protocol::TaskState_ResultUploadFailed, 0, 1 },
        { protocol::TaskState_ResultUploadSucceed, 0, 1 },
        { protocol::TaskState_RetryMaxFailed, 0, 1 },
        { protocol::TaskState_UserCanceled, 0, 1 },
        { 25, 2, 0 },
        { 99, 2, 0 },
    };
    for (const Case& c : cases) {
        protocol::Asset asset;
        protocol::TaskAssetEntity& task = addTask(asset, "t1", c.state);
        addCamera(task, "Camera001");
        addCamera(task, "Camera002");
        addTask(asset, "empty", c.state); // no cameras: shown nowhere
        const AssetRecords records = AssetRecords::build(asset, {});
        EXPECT_EQ(records.underway.size(), c.rows) << c.state;
        EXPECT_EQ(records.completed.size(), c.finished) << c.state;
        for (const UnderwayTaskEntry& row : records.underway) {
            EXPECT_EQ(row.kind, 1);
            EXPECT_FALSE(row.checked);
            EXPECT_EQ(row.upload.state, 0);
            EXPECT_EQ(row.task.taskId, "t1");
        }
        // The lookup below throws when the task is missing, so it is made just for the states that
        // finish one.
        if (c.finished) {
            // The camera of the lowest key supplies the entry, its result address with it.
            const TaskEntry& done = records.completed.at("t1");
            EXPECT_EQ(done.camera, "Camera001") << c.state;
            EXPECT_EQ(done.resultUrl, "https://results.example/t1/Camera001");
        }
    }
}

TEST(AssetRecords, TaskEntryFields)
{
    protocol::Asset asset;
    protocol::TaskAssetEntity& task = addTask(asset, "t1", protocol::TaskState_Rendering);
    task.set_createtimestamp(1700000000123);
    task.set_starttimestamp(1700000001000);
    task.set_completedtimestamp(0);
    task.set_costs(3.5f);
    task.set_realcost(3.25f);
    task.set_chargeramount(1.75f);
    task.set_useseconds(61);
    task.set_stopbyarrearage(true);
    task.set_tasktimeextralong(true);
    protocol::SubTaskEntity& sub = addCamera(task, "Camera001");
    sub.set_rendertype(protocol::RenderType(2));
    // Larger than 32 bits can hold, so a narrowing on the way to the record would show.
    sub.set_filesize(123456789012);
    sub.set_resolutionwidth(1920);
    sub.set_resolutionheight(1080);
    sub.set_isrendercolormat(true);
    sub.set_isrenderao(true);
    // The fractions are cut toward zero, not rounded or floored: -0.5 becomes 0 rather than -1,
    // 2.9 becomes 2 and 0.01 becomes 0.
    sub.set_vrayirmapsize(-0.5f);
    sub.set_passlimit(7);
    sub.set_timelimit(2.9f);
    sub.set_noiselevel(0.01f);
    sub.set_receivable(10.0f);
    sub.set_total(8.5f);
    sub.set_vipdiscountdesc("九折");
    sub.set_ticketinfo("券");
    sub.set_usersaveddir("D:/out");

    const AssetRecords records = AssetRecords::build(asset, {});
    // Stops the test here when there is no row, because front() below needs one.
    ASSERT_EQ(records.underway.size(), 1u);
    const TaskEntry& e = records.underway.front().task;
    EXPECT_EQ(e.taskName, "scene_t1");
    EXPECT_EQ(e.camera, "Camera001");
    EXPECT_EQ(e.renderType, 2);
    EXPECT_EQ(e.state, protocol::TaskState_Rendering);
    EXPECT_EQ(e.createTimestamp, 1700000000123);
    EXPECT_EQ(e.startTimestamp, 1700000001000);
    EXPECT_EQ(e.fileSize, 123456789012);
    EXPECT_EQ(e.resolution, "1920 \u00D7 1080");
    // Four digits, a space, the multiplication sign, a space and four digits are 11 UTF-16 units.
    // The sign takes two bytes in UTF-8, hence 12 in the std::string.
    EXPECT_EQ(QString::fromStdString(e.resolution).size(), 11);
    EXPECT_EQ(e.resolution.size(), 12u);
    EXPECT_TRUE(e.renderColorChannel);
    EXPECT_TRUE(e.renderAo);
    EXPECT_EQ(e.irmapRatio, 0);
    EXPECT_EQ(e.passLimit, 7);
    EXPECT_EQ(e.timeLimit, 2);
    EXPECT_EQ(e.noiseLevel, 0);
    EXPECT_EQ(e.threads, 48);
    EXPECT_EQ(e.chargerAmount, 1.75f);
    EXPECT_EQ(e.receivable, 10.0f);
    EXPECT_EQ(e.costs, 3.5f);
    EXPECT_EQ(e.realCost, 3.25f);
    EXPECT_EQ(e.useSeconds, 61);
    EXPECT_EQ(e.vipDiscountDesc, "九折");
    EXPECT_EQ(e.ticketInfo, "券");
    // The discount is the receivable less the total: 10 - 8.5 = 1.5.
    EXPECT_FLOAT_EQ(e.discountAmount, 1.5f);
    EXPECT_EQ(e.savedDir, "D:/out");
    EXPECT_TRUE(e.stopByArrearage);
    EXPECT_TRUE(e.timeExtraLong);

    // The reference still points into the asset, so the next build sees the new total. A total
    // above the receivable gives a negative discount, 10 - 12 = -2, which is not held at zero.
    sub.set_total(12.0f);
    EXPECT_FLOAT_EQ(AssetRecords::build(asset, {}).underway.front().task.discountAmount, -2.0f);
}

// Threads and the estimate: each under-way camera adds the price of its
// thread count; floats from the service never overflow the integer.
TEST(AssetRecords, ThreadsAndCostEstimate)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        float cores;
        int model;
        int threads;
        float estimate; // two cameras under way
    };
    // The cores lose their fraction before they are multiplied by the model: 47.9 with model 2
    // gives 47 * 2 = 94, not 95. NaN counts as 0, and results beyond the 32-bit range stop at its
    // ends, as 2e9 * 2 does. A thread count without a price adds nothing, while 48 threads at 6
    // for each of two cameras make 12.
    const Case cases[] = {
        { 48.0f, 1, 48, 12.0f },
        { 47.9f, 2, 94, 0.0f },
        { nan, 3, 0, 0.0f },
        { 1e10f, 1, std::numeric_limits<int32_t>::max(), 0.0f },
        { 2e9f, 2, std::numeric_limits<int32_t>::max(), 0.0f },
        { -1e10f, 1, std::numeric_limits<int32_t>::min(), 0.0f },
    };
    const QMap<int, float> prices = Session::getCpuCoreNumberMayCostMap();
    // Pins the price the first case rests on, so that a changed price list fails here and not as a
    // wrong estimate.
    ASSERT_EQ(prices.value(48), 6.0f);
    for (const Case& c : cases) {
        protocol::Asset asset;
        protocol::TaskAssetEntity& task = addTask(asset, "t1", protocol::TaskState_Rendering);
        task.set_cpucorenumber(c.cores);
        task.set_userselectedmodel(c.model);
        addCamera(task, "A");
        addCamera(task, "B");
        // This task keeps the default 48 threads, so counting it by mistake would add 6 to every
        // case's estimate.
        addCamera(addTask(asset, "done", protocol::TaskState_ResultUploadSucceed), "A"); // finished: no cost
        const AssetRecords records = AssetRecords::build(asset, prices);
        ASSERT_EQ(records.underway.size(), 2u);
        EXPECT_EQ(records.underway.front().task.threads, c.threads) << c.cores;
        EXPECT_EQ(records.mayCost, c.estimate) << c.cores;
    }
}

// The same account polled again and again: a protobuf map iterates in an
// order of its own that changes from one message to the next, so the records
// follow the keys. Each finished task keeps its camera (the lowest key) and
// the rows keep their order, however the snapshot was put together or parsed.
TEST(AssetRecords, SnapshotsOfTheSameContentGiveTheSameRecords)
{
    const std::vector<std::string> finished = { "f1", "f2", "f3", "f4", "f5", "f6" };
    const std::vector<std::string> running = { "r1", "r2", "r3" };
    const std::vector<std::string> cameras = { "Cam01", "Cam02", "Cam03", "Cam04", "Cam05" };
    // A fixed seed gives the engine the same sequence on each run.
    std::mt19937 random(36);
    std::vector<protocol::Asset> snapshots;
    for (int i = 0; i < 8; ++i) {
        // Inserted in another order each time...
        std::vector<std::string> tasks = finished;
        tasks.insert(tasks.end(), running.begin(), running.end());
        std::shuffle(tasks.begin(), tasks.end(), random);
        protocol::Asset asset;
        for (const std::string& id : tasks) {
            const bool done = std::find(finished.begin(), finished.end(), id) != finished.end();
            protocol::TaskAssetEntity& task
                = addTask(asset, id, done ? protocol::TaskState_ResultUploadSucceed : protocol::TaskState_Rendering);
            std::vector<std::string> order = cameras;
            std::shuffle(order.begin(), order.end(), random);
            for (const std::string& camera : order)
                addCamera(task, camera);
        }
        // ...and parsed from the wire, as a poll's answer is.
        protocol::Asset parsed;
        // Parsing fills new maps from the wire, so the copy may iterate differently from the
        // message it came from. Eight turns leave sixteen snapshots.
        ASSERT_TRUE(parsed.ParseFromString(asset.SerializeAsString()));
        snapshots.push_back(asset);
        snapshots.push_back(parsed);
    }

    // The fixture is only worth its name when the maps' own orders differ:
    // visited as they iterate, some finished task would change its camera.
    std::set<std::vector<std::string>> firstIterated;
    for (const protocol::Asset& asset : snapshots) {
        std::vector<std::string> firsts;
        for (const std::string& id : finished)
            firsts.push_back(asset.taskasset().taskentity().at(id).subtask().begin()->first);
        // Holds one list per distinct outcome: the six cameras that a plain walk of the maps would
        // meet first. Two lists or more mean that at least two snapshots iterate differently.
        firstIterated.insert(firsts);
    }
    ASSERT_GT(firstIterated.size(), 1u) << "every map iterated alike; the test shows nothing";

    const AssetRecords expected = AssetRecords::build(snapshots.front(), {});
    ASSERT_EQ(expected.completed.size(), finished.size());
    // The reference records are checked against fixed values first, so the snapshots cannot merely
    // agree on a wrong answer.
    for (const auto& done : expected.completed) {
        EXPECT_EQ(done.second.camera, "Cam01") << done.first;
        EXPECT_EQ(done.second.resultUrl, "https://results.example/" + done.first + "/Cam01");
    }
    // Both name lists are written in ascending order, so the nested loops give the key order:
    // r1/Cam01 to r3/Cam05, 15 rows.
    std::vector<std::string> rows;
    for (const std::string& id : running) {
        for (const std::string& camera : cameras)
            rows.push_back(id + "/" + camera);
    }
    // Flattens the rows into strings, so that one comparison covers their number, content and
    // order.
    const auto rowsOf = [](const AssetRecords& records) {
        std::vector<std::string> seen;
        for (const UnderwayTaskEntry& row : records.underway)
            seen.push_back(row.task.taskId + "/" + row.task.camera);
        return seen;
    };
    EXPECT_EQ(rowsOf(expected), rows);

    for (size_t i = 0; i < snapshots.size(); ++i) {
        const AssetRecords records = AssetRecords::build(snapshots[i], {});
        EXPECT_EQ(rowsOf(records), rows) << "snapshot " << i;
        for (const auto& done : records.completed)
            EXPECT_EQ(done.second.camera, "Cam01") << "snapshot " << i << ", task " << done.first;
    }
}
