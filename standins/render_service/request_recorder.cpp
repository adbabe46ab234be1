/*
 * Keeps received requests in memory and, when a file is open, appends each one there as a line of
 * JSON. One mutex covers numbering, list and file, so all three agree on the order; readers work
 * on a copy of the list.
 */
#include "request_recorder.h"

#include <QDateTime>
#include <QJsonDocument>

namespace render_standin {

RequestRecorder::RequestRecorder(const QString& file)
    : _file(file)
{
    // A file that does not open only causes a warning, and recording goes on in memory.
    if (!file.isEmpty() && !_file.open(QIODevice::WriteOnly | QIODevice::Append))
        qWarning("record file %s cannot be opened: %s", qPrintable(file), qPrintable(_file.errorString()));
}

void RequestRecorder::record(
    const QString& channel, const QString& method, const QJsonObject& fields, const QString& fault)
{
    std::lock_guard<std::mutex> lock(_mutex);
    QJsonObject entry { { "seq", double(++_seq) },
        { "time", QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs) }, { "channel", channel },
        { "method", method }, { "fields", fields } };
    if (!fault.isEmpty())
        entry.insert("fault", fault);
    _entries.append(entry);
    if (_file.isOpen()) {
        _file.write(QJsonDocument(entry).toJson(QJsonDocument::Compact) + '\n');
        // Flushed per entry, so that another process can read the line right away.
        _file.flush();
    }
}

QList<QJsonObject> RequestRecorder::entries() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _entries;
}

QList<QJsonObject> RequestRecorder::entriesFor(const QString& method) const
{
    QList<QJsonObject> matching;
    // Works on the copy from entries() without holding the lock; taking the mutex here as well
    // would deadlock, since it is not recursive.
    for (const QJsonObject& entry : entries()) {
        if (entry.value("method").toString() == method)
            matching.append(entry);
    }
    return matching;
}

QByteArray RequestRecorder::jsonLines() const
{
    QByteArray lines;
    for (const QJsonObject& entry : entries())
        lines += QJsonDocument(entry).toJson(QJsonDocument::Compact) + '\n';
    return lines;
}

// Empties the list only. Numbering continues, so after three cleared entries the next has seq 4,
// and lines in the file remain.
void RequestRecorder::clear()
{
    std::lock_guard<std::mutex> lock(_mutex);
    _entries.clear();
}

} // namespace render_standin
