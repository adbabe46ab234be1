#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// Deletes tasks one request each and tells which went and which did not.
struct BatchDelete
{
    using DeleteOne = std::function<bool(const QString& taskId, QString& error)>;

    QStringList deleted;
    QStringList failed; // "id: the service's text"

    static BatchDelete run(const QStringList& taskIds, const DeleteOne& deleteOne);
    // "以下任务已删除" with the deleted ids, then the failures when there are any.
    QString report() const;
};
