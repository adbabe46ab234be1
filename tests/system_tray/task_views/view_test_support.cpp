#include "view_test_support.h"

#include "test_env.h"

#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <QToolButton>

namespace ViewTest {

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

std::shared_ptr<Seen> answerNext(const QString& button)
{
    auto seen = std::make_shared<Seen>();
    QTimer::singleShot(0, [button, seen] {
        QWidget* dialog = nullptr;
        if (!TestEnv::waitUntil([&dialog] {
                dialog = QApplication::activeModalWidget();
                return dialog && dialog->isVisible();
            }))
            return;
        seen->shown = true;
        seen->title = textOf(dialog, "labTitle");
        seen->tipTitle = textOf(dialog, "labTipTitle");
        seen->text = textOf(dialog, "labMsg") + textOf(dialog, "labContent");
        if (auto* target = dialog->findChild<QToolButton*>(button))
            target->click();
    });
    return seen;
}

QString textOf(QWidget* widget, const char* name)
{
    auto* label = widget->findChild<QLabel*>(name);
    return label ? label->text() : QString();
}

} // namespace ViewTest
