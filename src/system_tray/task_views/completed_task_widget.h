#pragma once

#include "completed_task_entry.h"

#include <QString>
#include <QWidget>

class Ui_CompletedTaskWidget;

// One row of the completed list: a finished task with the state of its
// result download. It only shows; each button becomes a signal with the id
// of the task the row shows when it is clicked.
class CompletedTaskWidget : public QWidget
{
    Q_OBJECT

public:
    explicit CompletedTaskWidget(QWidget* parent);
    ~CompletedTaskWidget() override;

    void setData(const CompletedTaskEntry& entry);
    void setDownloadProgress(const transmit::DownloadProgress& progress, const StatusDisplayEntry& status);
    bool isChecked();

    bool eventFilter(QObject* watched, QEvent* event) override;

    // "%1时%2分%3秒" of a render time in seconds.
    static QString renderTimeText(int seconds);

    QString taskId;

signals:
    void sglOpenDir(const QString& taskId);
    void sglNeedDownload(const QString& taskId, bool isFailure);
    void sglShowDetail(const QString& taskId);
    void sglShowMoreMenu(const QString& taskId);
    void sglCheckedTask(const QString& taskId, bool selected);

private:
    Ui_CompletedTaskWidget* ui;
    QString statusColour;
};
