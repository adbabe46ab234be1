#pragma once

#include "task_entry.h"

#include <QWidget>

#include <map>
#include <string>

// Placeholder of the page of the completed tasks.
class CompletedWidget : public QWidget
{
    Q_OBJECT

public:
    explicit CompletedWidget(QWidget* parent);

    // Any thread.
    void setTask(const std::map<std::string, TaskEntry>& tasks);
};
