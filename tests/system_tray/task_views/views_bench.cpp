// Benchmark of the task pages under a large account: a snapshot of 10,000
// tasks with two cameras each becomes the pages' records and is shown in both
// pages; then a poll arrives every second on another thread while the GUI
// thread's longest stall is measured. Prints the figures; see bench/views.
#include "completed_widget.h"
#include "live_views.h"
#include "protocol.pb.h"
#include "settings.h"
#include "style.h"
#include "style_settings.h"
#include "underway_widget.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <thread>

namespace {

constexpr int kTasks = 10000;
constexpr int kCameras = 2;
constexpr int kPolls = 10;

// Half the tasks under way (queued or rendering), half finished.
protocol::Asset snapshot(int round)
{
    protocol::Asset asset;
    auto* tasks = asset.mutable_taskasset()->mutable_taskentity();
    const qint64 base = 1765700000000;
    for (int i = 0; i < kTasks; ++i) {
        const std::string id = "2026121400" + std::to_string(100000 + i);
        protocol::TaskAssetEntity& task = (*tasks)[id];
        task.set_taskid(id);
        task.set_taskname("scene_" + std::to_string(i));
        const bool finished = i % 2 == 1;
        // Each round a few tasks change state, as a real poll brings.
        const bool moved = (i + round) % 97 == 0;
        task.set_taskstate(finished ? protocol::TaskState_ResultUploadSucceed
                                    : (moved ? protocol::TaskState_Queued : protocol::TaskState_Rendering));
        task.set_rendertype(protocol::RenderType_Vr);
        task.set_createtimestamp(base + i * 1000);
        task.set_starttimestamp(base + i * 1000 + 500);
        task.set_completedtimestamp(finished ? base + i * 1000 + 900 : 0);
        task.set_useseconds(3600 + i);
        task.set_costs(1.5f * (i % 40));
        task.set_realcost(0.8f * (i % 40));
        task.set_chargeramount(0.1f * (i % 100));
        for (int c = 0; c < kCameras; ++c) {
            protocol::SubTaskEntity& camera = (*task.mutable_subtask())[std::to_string(c)];
            camera.set_camera("Camera00" + std::to_string(c + 1));
            camera.set_resolutionwidth(1920);
            camera.set_resolutionheight(1080);
        }
    }
    return asset;
}

long peakRssKiB()
{
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

// Runs the event loop until `done` holds.
void spin(const std::function<bool()>& done)
{
    while (!done())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QTemporaryDir dataDir;
    qputenv("VTL_DATA_DIR", dataDir.path().toLocal8Bit());
    QApplication app(argc, argv);
    StyleSettings::useMemory();
    Style::initResources();
    Settings::instance();

    UnderwayWidget underway(nullptr);
    CompletedWidget completed(nullptr);
    for (QWidget* page : { static_cast<QWidget*>(&underway), static_cast<QWidget*>(&completed) }) {
        page->resize(1054, 671);
        page->show();
    }
    QCoreApplication::processEvents();

    QElapsedTimer clock;
    clock.start();
    const protocol::Asset first = snapshot(0);
    const qint64 snapshotMs = clock.restart();
    const LiveViews::Rows records = LiveViews::rowsOf(first);
    const qint64 recordsMs = clock.restart();
    underway.setTask(records.underway);
    completed.setTask(records.completed);
    const qint64 mergeMs = clock.restart();
    // The two posted rebuilds.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    const qint64 refreshMs = clock.restart();

    // Polls every second on another thread; the GUI thread's stall is the
    // longest gap between two ticks of a 1 ms timer, less the 1 ms.
    std::atomic<int> polls { 0 };
    std::atomic<qint64> longestPollMs { 0 };
    std::thread poller([&] {
        for (int round = 1; round <= kPolls; ++round) {
            const auto due = std::chrono::steady_clock::now() + std::chrono::seconds(1);
            QElapsedTimer pollClock;
            pollClock.start();
            const LiveViews::Rows next = LiveViews::rowsOf(snapshot(round));
            underway.setTask(next.underway);
            completed.setTask(next.completed);
            longestPollMs = std::max<qint64>(longestPollMs, pollClock.elapsed());
            ++polls;
            std::this_thread::sleep_until(due);
        }
    });
    qint64 longestStall = 0;
    QElapsedTimer tick;
    tick.start();
    QTimer ticker;
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] { longestStall = std::max(longestStall, tick.restart() - 1); });
    ticker.start();
    spin([&] { return polls == kPolls; });
    // The last rebuilds, then the poller's closing pause without ticks.
    QElapsedTimer settle;
    settle.start();
    spin([&] { return settle.elapsed() > 100; });
    ticker.stop();
    poller.join();
    QCoreApplication::processEvents();

    std::printf("tasks %d, cameras each %d: %zu under-way rows, %zu finished tasks\n", kTasks, kCameras,
        records.underway.size(), records.completed.size());
    std::printf("build snapshot          %6lld ms\n", static_cast<long long>(snapshotMs));
    std::printf("build records           %6lld ms\n", static_cast<long long>(recordsMs));
    std::printf("merge into both pages   %6lld ms\n", static_cast<long long>(mergeMs));
    std::printf("first rebuild of both   %6lld ms\n", static_cast<long long>(refreshMs));
    std::printf("longest poll (off GUI)  %6lld ms\n", static_cast<long long>(longestPollMs.load()));
    std::printf("longest GUI stall       %6lld ms  (target <= 50)\n", static_cast<long long>(longestStall));
    std::printf("peak RSS                %6ld MiB (target < 200)\n", peakRssKiB() / 1024);
    return longestStall <= 50 ? 0 : 1;
}
