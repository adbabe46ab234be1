#pragma once

#include "underway_task_entry.h"

#include <QStringList>
#include <QWidget>

#include <vector>

// Placeholder of the page of the tasks under way.
class UnderwayWidget : public QWidget
{
    Q_OBJECT

public:
    explicit UnderwayWidget(QWidget* parent);

    void submitModelConvertTask(const QStringList& modelFiles, const QString& targetVer);
    // Any thread.
    void taskUploadProgress(const transmit::UploadEntry& entry);
    void setTask(const std::vector<UnderwayTaskEntry>& tasks);
    bool containsUploadTask();

public slots:
    void slotSubmitNewRenderTask(QString cgFileName, QString tmpDir, QString renderConfig);
};
