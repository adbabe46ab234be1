#pragma once

#include "completed_task_entry.h"
#include "underway_task_entry.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>

class QWidget;

namespace ViewTest {

TaskEntry task(const std::string& id, int state, int renderType = 1, int64_t start = 0);
UnderwayTaskEntry serviceRow(const TaskEntry& task, bool checked = false);
UnderwayTaskEntry localRow(int state, int progress = 0);

// What a modal dialog showed before it was answered.
struct Seen
{
    bool shown = false;
    QString title;
    QString tipTitle;
    QString text;
};

// Answers the next modal dialog, once it shows, by clicking the named
// button ("btnOk", "btnCancel"); the record fills in when it has. `meanwhile`
// runs while the dialog is open, just before the click.
std::shared_ptr<Seen> answerNext(const QString& button, const std::function<void()>& meanwhile = {});

// Catches the links the code hands to the desktop for the given schemes,
// while it lives.
class OpenedUrls : public QObject
{
    Q_OBJECT

public:
    explicit OpenedUrls(const QStringList& schemes);
    ~OpenedUrls() override;

    QList<QUrl> urls;

public slots:
    void open(const QUrl& url) { urls << url; }

private:
    const QStringList schemes;
};

// The label texts of the widget's named child.
QString textOf(QWidget* widget, const char* name);

} // namespace ViewTest

class TaskQueue;
class QStackedWidget;

namespace ViewTest {

// Waits for the pages' posted rebuilds to have run.
void settle();

// A queue whose worker never reaches its jobs: submissions stay queued.
TaskQueue* idleQueue();
// Another such queue, holding only what is pushed to it.
TaskQueue* newIdleQueue();

// The page a view's stacked widget shows.
QWidget* currentPage(QWidget* view);
// The ids of the rows the list page shows, top to bottom, and its page labels.
template <class List> QStringList shownIds(List* list);
QString pageText(QWidget* list);

} // namespace ViewTest

#include <QListWidget>
#include <QStringList>

template <class List> QStringList ViewTest::shownIds(List* list)
{
    QStringList ids;
    if (!list)
        return ids;
    auto* rows = list->template findChild<QListWidget*>("listWidget");
    const auto items = list->itemWidgets();
    for (int row = 0; row < items.size(); ++row)
        if (!rows->isRowHidden(row))
            ids << items[row]->taskId;
    return ids;
}
