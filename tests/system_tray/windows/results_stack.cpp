/*
 * Runs one pipeline stack for the whole process and lets tests look at a task from two sides. The
 * service's own task book answers taskState and stepUntil at once, while taskEntry, taskNamed and
 * snapshotShows read the session's snapshot, which follows by polling. After stepping a task, wait
 * with snapshotShows before building an entry from the snapshot. start must come before openTask,
 * which uses the user id stored there.
 */
#include "results_stack.h"

#include "functions.h"
#include "render_service.h"
#include "render_simulator.h"
#include "session.h"
#include "task_book.h"
#include "test_env.h"

#include <gtest/gtest.h>


bool ResultsStack::start(QString& error)
{
    TestEnv::useAppDir(TestEnv::freshDir("app"));
    const bool started = stack.start(error, [this](render_standin::StandinConfig& config) {
        // 3600 * 1000 = 3,600,000 ms, an hour between steps, leaves the moves to stepUntil.
        config.stepMs = 3600 * 1000;
        userId = config.accounts.front().userId;
    });
    // The returned snapshot is not needed; this first look starts the polling that later waits
    // depend on.
    if (started)
        Session::instance()->getAsset();
    return started;
}

void ResultsStack::stop()
{
    stack.stop();
}

QString ResultsStack::openTask(const QString& maxName, const QString& renderConfig)
{
    render_standin::NewTask task;
    task.userId = userId;
    task.maxName = maxName;
    task.maxFileSize = 3 * 1024 * 1024;
    task.zipSize = 1024 * 1024;
    task.renderConfig = renderConfig;
    const QString taskId = stack.service().tasks().open(task);
    QString msg;
    stack.service().tasks().accept(userId, taskId, msg);
    return taskId;
}

int ResultsStack::taskState(const QString& taskId)
{
    const auto task = stack.service().tasks().find(taskId);
    // -1 stands for a task the book does not know.
    return task ? task->state : -1;
}

bool ResultsStack::stepUntil(const QString& taskId, int state)
{
    // The state is checked before a step, so a task already there causes none. step() takes no
    // task id, so other open tasks may move too.
    for (int step = 0; step < 20 && taskState(taskId) != state; ++step)
        stack.service().simulator().step();
    return taskState(taskId) == state;
}

TaskEntry ResultsStack::taskEntry(const QString& taskId)
{
    TaskEntry entry;
    // The local copy keeps the iterator below valid while polling renews the session's snapshot.
    const protocol::Asset asset = Session::instance()->getAsset();
    const auto found = asset.taskasset().taskentity().find(taskId.toStdString());
    if (found == asset.taskasset().taskentity().end())
        return entry;
    const protocol::TaskAssetEntity& task = found->second;
    entry.taskId = taskId.toStdString();
    entry.taskName = task.taskname();
    entry.renderType = task.rendertype();
    entry.state = task.taskstate();
    // Protobuf maps have no defined order, so these fields are predictable just for a task with
    // one camera.
    if (!task.subtask().empty()) {
        entry.camera = task.subtask().begin()->second.camera();
        entry.resultUrl = task.subtask().begin()->second.newresulturl();
        entry.savedDir = task.subtask().begin()->second.usersaveddir();
    }
    return entry;
}

QString ResultsStack::taskNamed(const QString& taskName)
{
    QString found;
    // The wait's result is not needed, as an empty id already tells of the timeout. If several
    // tasks share the name, the last one visited wins.
    TestEnv::waitUntil(
        [&] {
            const protocol::Asset asset = Session::instance()->getAsset();
            for (const auto& task : asset.taskasset().taskentity()) {
                if (QString::fromStdString(task.second.taskname()) == taskName)
                    found = QString::fromStdString(task.first);
            }
            return !found.isEmpty();
        },
        std::chrono::seconds(20));
    return found;
}

bool ResultsStack::snapshotShows(const QString& taskId, int state)
{
    return TestEnv::waitUntil(
        [&] {
            const protocol::Asset asset = Session::instance()->getAsset();
            const auto& tasks = asset.taskasset().taskentity();
            const auto found = tasks.find(taskId.toStdString());
            return found != tasks.end() && found->second.taskstate() == state;
        },
        std::chrono::seconds(20));
}

ResultsStack* ResultsTest::stack = nullptr;
QString ResultsTest::startError;

namespace {

// The session is one for the process and polls its snapshot from its first
// look on, for good: every suite of the process shares one stack, which
// ends with the process. A second stack would meet a poll of the first one's
// session on its way, refused as a stale session, which ends the polling.
class SharedStackEnvironment : public ::testing::Environment
{
public:
    void TearDown() override
    {
        if (ResultsTest::sharedStack())
            ResultsTest::sharedStack()->stop();
    }
};

::testing::Environment* const sharedStackEnvironment =
    ::testing::AddGlobalTestEnvironment(new SharedStackEnvironment);

} // namespace

ResultsStack* ResultsTest::sharedStack()
{
    return stack;
}

void ResultsTest::SetUpTestSuite()
{
    // Google Test calls this for each suite built on the fixture. The flag lets the first call
    // start the stack, and a failed start is not tried again: SetUp then fails each test with
    // startError.
    static bool started = false;
    if (started)
        return;
    started = true;
    stack = new ResultsStack;
    if (!stack->start(startError))
        stack = nullptr;
}

void ResultsTest::TearDownTestSuite() { }

void ResultsTest::SetUp()
{
    ASSERT_NE(stack, nullptr) << startError.toStdString();
    mainWindow = std::make_unique<QWidget>();
    mainWindow->setGeometry(100, 80, 1000, 700);
    mainWindow->show();
    QWidget* owner = mainWindow.get();
    // The callback holds a bare pointer, so TearDown must replace it before the fixture destroys
    // mainWindow.
    Functions::setGetMainWidgetCallback([owner] { return owner; });
}

void ResultsTest::TearDown()
{
    Functions::setGetMainWidgetCallback([] { return nullptr; });
}
