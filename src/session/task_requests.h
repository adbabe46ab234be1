#pragma once

#include "session.h"

#include <functional>

// The single business-server requests of the windows: cancel tasks, delete
// finished tasks, and the notices and adverts shown after log-in.
class TaskRequests
{
public:
    // syncNow: posts one extra poll after a request that changed the tasks.
    TaskRequests(Session::Context& context, std::function<void()> syncNow);

    // Success is code 0 here, not 1.
    bool cancelRenderTask(QString& errorMsg, const QStringList& taskIds);
    // Success is code 0 or 1.
    bool deleteTaskList(const QStringList& taskIds, QString& errorMsg);
    bool getNewsMessage(QMap<QString, QString>& hornMsg, QMap<QString, QString>& advMsg);

private:
    Session::Context& context;
    const std::function<void()> syncNow;
};
