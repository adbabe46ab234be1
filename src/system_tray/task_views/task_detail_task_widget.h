#pragma once

#include "status_display_entry.h"
#include "task_entry.h"

#include <QWidget>

namespace Ui {
class TaskDetailTaskWidget;
}

// A row of the detail view's task list: scene name, camera, a status pill and
// a "more" button; a blue stripe at its left edge marks the task shown in the
// detail card. GUI thread.
class TaskDetailTaskWidget : public QWidget
{
    Q_OBJECT

public:
    struct Data
    {
        bool selected = false;
        TaskEntry task;
        StatusDisplayEntry status;
    };

    explicit TaskDetailTaskWidget(QWidget* parent);
    ~TaskDetailTaskWidget() override;

    void setData(const Data& data);
    void setChecked(bool checked);

    QString taskId;

signals:
    void sglMoreOperator(QString taskId);
    void sglMouseClicked(QString taskId);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    Ui::TaskDetailTaskWidget* ui;
    QString statusColour;
};
