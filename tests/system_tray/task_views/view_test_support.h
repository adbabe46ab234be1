#pragma once

#include "completed_task_entry.h"
#include "underway_task_entry.h"

#include <QString>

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
// button ("btnOk", "btnCancel"); the record fills in when it has.
std::shared_ptr<Seen> answerNext(const QString& button);

// The label texts of the widget's named child.
QString textOf(QWidget* widget, const char* name);

} // namespace ViewTest
