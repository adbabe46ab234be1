/*
 * Calls deleteOne for each id in the given order and carries on after a failure, so every id ends
 * up in exactly one of the report's two lists.
 */
#include "batch_delete.h"

BatchDelete BatchDelete::run(const QStringList& taskIds, const DeleteOne& deleteOne)
{
    BatchDelete result;
    for (const QString& id : taskIds) {
        QString error;
        if (deleteOne(id, error))
            result.deleted << id;
        else
            result.failed << id + ": " + error;
    }
    return result;
}

QString BatchDelete::report() const
{
    QString text = "以下任务已删除\n" + deleted.join("\n");
    if (!failed.isEmpty())
        text += "\n\n以下任务删除失败\n" + failed.join("\n");
    return text;
}
