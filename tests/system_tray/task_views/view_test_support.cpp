/*
 * Supplies the view tests with made-up rows, answers to modal dialogs, and readers for what a page
 * shows. Widgets are found by object name, so renaming one in a form breaks these lookups. Answers
 * and settling rest on zero-delay timers together with TestEnv::waitUntil, which runs events while
 * it waits. An answer must therefore be arranged before the action that opens the dialog.
 */
#include "view_test_support.h"

#include "task_queue.h"
#include "test_env.h"
#include "thread_pool.h"

#include <QApplication>
#include <QDesktopServices>
#include <QLabel>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>

namespace ViewTest {

// All names derive from the id: "a" gives the file "a.max". The one start value also serves as the
// completion time, so a finished entry spans no time.
TaskEntry task(const std::string& id, int state, int renderType, int64_t start)
{
    TaskEntry entry;
    entry.taskId = id;
    entry.taskName = id + ".max";
    entry.camera = "Cam01";
    entry.state = state;
    entry.renderType = renderType;
    entry.createTimestamp = 1700000000000;
    entry.startTimestamp = start;
    entry.completedTimestamp = start;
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

// Goes through fromUpload, so the row is filled by the same conversion that the tested code
// provides, with only state and progress varying.
UnderwayTaskEntry localRow(int state, int progress)
{
    transmit::UploadEntry job;
    job.id = "0123456789abcdef0123456789abcdef";
    job.maxName = "room.max";
    job.cameraNames = "Cam01,Cam02";
    job.submitTime = "12-31 23:59:59";
    job.state = state;
    job.progress = progress;
    job.speed = "1.5MB/s";
    return UnderwayTaskEntry::fromUpload(job);
}

// Returns at once; the record is filled later, from inside the dialog's event loop. Its shown flag
// stays false if no visible modal dialog turns up in time.
std::shared_ptr<Seen> answerNext(const QString& button, const std::function<void()>& meanwhile)
{
    auto seen = std::make_shared<Seen>();
    QTimer::singleShot(0, [button, seen, meanwhile] {
        QWidget* dialog = nullptr;
        if (!TestEnv::waitUntil([&dialog] {
                dialog = QApplication::activeModalWidget();
                return dialog && dialog->isVisible();
            }))
            return;
        seen->shown = true;
        // Read before the click, which may close the dialog. Labels a dialog lacks read as empty,
        // so joining labMsg and labContent serves dialogs that have either one.
        seen->title = textOf(dialog, "labTitle");
        seen->tipTitle = textOf(dialog, "labTipTitle");
        seen->text = textOf(dialog, "labMsg") + textOf(dialog, "labContent");
        // Runs with the dialog still open, so a caller can arrange the answer to the next dialog
        // here.
        if (meanwhile)
            meanwhile();
        if (auto* target = dialog->findChild<QToolButton*>(button))
            target->click();
    });
    return seen;
}

OpenedUrls::OpenedUrls(const QStringList& schemes)
    : schemes(schemes)
{
    for (const QString& scheme : schemes)
        QDesktopServices::setUrlHandler(scheme, this, "open");
}

// URL handlers are global to the process; left in place, they would refer to a destroyed object.
OpenedUrls::~OpenedUrls()
{
    for (const QString& scheme : schemes)
        QDesktopServices::unsetUrlHandler(scheme);
}

// A missing label and an empty one both give an empty string.
QString textOf(QWidget* widget, const char* name)
{
    auto* label = widget->findChild<QLabel*>(name);
    return label ? label->text() : QString();
}

void settle()
{
    // A rebuild is a zero-delay call posted to the GUI thread: a call posted
    // after it runs after it. A few rounds, since a rebuild may post another.
    for (int round = 0; round < 3; ++round) {
        bool ran = false;
        // Using qApp as context makes the call run in the GUI thread, behind the rebuilds already
        // posted there.
        QTimer::singleShot(0, qApp, [&ran] { ran = true; });
        TestEnv::waitUntil([&ran] { return ran; });
    }
}

namespace {

ThreadPool::Pool* idlePool()
{
    static ThreadPool::Pool* pool = new ThreadPool::Pool(1, std::chrono::milliseconds(0));
    return pool;
}

} // namespace

// One queue shared by all callers, made on first use; newIdleQueue gives a separate one each time,
// on the same pool.
TaskQueue* idleQueue()
{
    static TaskQueue* queue = newIdleQueue();
    return queue;
}

TaskQueue* newIdleQueue()
{
    // Queues are never destroyed; the worker of the first holds the pool's
    // one thread, so the later ones never get theirs.
    return new TaskQueue(idlePool(), std::chrono::hours(24));
}

// The view must contain a stack named "stackedWidget"; the result is not checked for null.
QWidget* currentPage(QWidget* view)
{
    return view->findChild<QStackedWidget*>("stackedWidget")->currentWidget();
}

// Page 1 of 3 reads "1/3".
QString pageText(QWidget* list)
{
    return textOf(list, "labCurPage") + "/" + textOf(list, "labMaxPage");
}

} // namespace ViewTest
