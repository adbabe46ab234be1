// The task pages: under way and completed, empty and with tasks.
#include "window_scene.h"

#include "completed_widget.h"
#include "settings.h"
#include "task_queue.h"
#include "thread_pool.h"
#include "underway_widget.h"

#include <QDateTime>
#include <QLineEdit>
#include <QTemporaryDir>

#include <chrono>

namespace {

const QSize kPageSize(1054, 671);

// A queue whose worker never gets to the jobs: the submissions stay put.
TaskQueue* idleQueue()
{
    // Made on first use, shared by both queue pointers of every page and never deleted, so a page
    // destroyed at any time still points at a live queue.
    static TaskQueue* queue = new TaskQueue(ThreadPool::instance(), std::chrono::hours(24));
    return queue;
}

TaskEntry task(const char* id, const char* name, const char* camera, int state, int renderType)
{
    TaskEntry entry;
    entry.taskId = id;
    entry.taskName = name;
    entry.camera = camera;
    entry.state = state;
    entry.renderType = renderType;
    // A fixed local time keeps the pictures the same from run to run: created at 17:30, completed
    // at 18:31 and, for state 17 alone, started at 18:30; other states get a start of 0.
    const qint64 now = QDateTime(QDate(2026, 12, 14), QTime(18, 30)).toMSecsSinceEpoch();
    entry.createTimestamp = now - 3600000;
    entry.startTimestamp = state == 17 ? now : 0;
    entry.completedTimestamp = now + 60000;
    entry.chargerAmount = 12.5f;
    entry.costs = 36.8f;
    entry.realCost = 18.4f;
    entry.useSeconds = 3725;
    return entry;
}

UnderwayTaskEntry serviceRow(const TaskEntry& task, bool checked)
{
    UnderwayTaskEntry row;
    row.kind = 1;
    row.checked = checked;
    row.task = task;
    return row;
}

QWidget* underway(bool withTasks)
{
    auto* view = new UnderwayWidget(nullptr);
    view->resize(kPageSize);
    if (!withTasks)
        return view;
    // Both pointers are replaced before the two submissions below; done later, work could already
    // have gone to the queues the page held before.
    view->zipQueue = idleQueue();
    view->uploadQueue = idleQueue();
    view->slotSubmitNewRenderTask("客厅效果图.max", "/nonexistent/scene", R"({"Cameras":[{"Name":"Camera001"}]})");
    view->submitModelConvertTask({ "/nonexistent/models/chair.max" }, "2018");
    view->setTask({ serviceRow(task("7f3e0c4a9b", "别墅外景.max", "Camera002", 17, 1), true),
        serviceRow(
            task("7f3e0c4a9c", "办公室_最终版_灯光调整_全部相机_第十二次修改_20261214.max", "Camera003", 7, 2), false),
        serviceRow(task("7f3e0c4a9d", "餐椅.max", "2020", 17, 3), false) });
    return view;
}

// The completed page reads the settings store: one of its own, never the user's.
void useOwnSettings()
{
    static QTemporaryDir dataDir;
    // A static's initialiser runs once, so the folder and the record are set up on the first call
    // only. The variable is set before Settings is touched here, and the record's id, a3, is that
    // of one task in completedPage.
    static const bool once = [] {
        qputenv("VTL_DATA_DIR", dataDir.path().toLocal8Bit());
        Settings::instance()->addDownloadRecord("a3", dataDir.path());
        return true;
    }();
    (void)once;
}

QWidget* completedPage(bool withTasks)
{
    // Comes before the constructor, so that a page reading the store while it is built finds the
    // private folder.
    useOwnSettings();
    auto* view = new CompletedWidget(nullptr);
    view->resize(kPageSize);
    if (!withTasks)
        return view;
    // Keyed by task id: a repeated id would replace the earlier entry, and the page receives the
    // tasks in id order, a1 to a4.
    std::map<std::string, TaskEntry> finished;
    for (const TaskEntry& entry :
        { task("a1", "客厅效果图.max", "Camera001", 22, 1), task("a2", "别墅外景.max", "Camera002", 19, 2),
            task("a3", "餐椅.max", "2020", 24, 3), task("a4", "卧室.max", "Camera004", 23, 1) })
        finished[entry.taskId] = entry;
    view->setTask(finished);
    return view;
}

// Registration stores only this function; the pages need a QApplication and are built later, when
// a scene's make runs.
const WindowSceneRegistrar registrar([] {
    return std::vector<WindowScene> {
        { "underway_widget_empty", [] { return underway(false); } },
        { "underway_widget_tasks", [] { return underway(true); } },
        { "completed_widget_empty", [] { return completedPage(false); } },
        { "completed_widget_tasks", [] { return completedPage(true); } },
        { "completed_widget_no_match",
            [] {
                // None of the four task names contains the text searched for below.
                QWidget* view = completedPage(true);
                view->findChild<QLineEdit*>("lineEditSearch")->setText("厨房");
                return view;
            } },
    };
});

} // namespace
