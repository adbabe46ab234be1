#pragma once

#include <QFile>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <mutex>

namespace render_standin {

// Every request the stand-in received, in arrival order, so that a test can
// assert what the client actually sent. Each entry is a JSON object:
//   {"seq": n, "time": ISO-8601 UTC with ms, "channel": "grpc" | "http",
//    "method": "rpcLogin" | "/client/v2/uploadConfigure", "fields": {...},
//    "fault": "refuse" | "fail" | "drop" (only when one was applied)}
// With a file name the entries are also appended to it as JSON lines.
class RequestRecorder
{
public:
    explicit RequestRecorder(const QString& file = QString());

    void record(
        const QString& channel, const QString& method, const QJsonObject& fields, const QString& fault = QString());
    QList<QJsonObject> entries() const;
    QList<QJsonObject> entriesFor(const QString& method) const;
    QByteArray jsonLines() const;
    void clear();

private:
    mutable std::mutex _mutex;
    QList<QJsonObject> _entries;
    qint64 _seq = 0;
    QFile _file;
};

} // namespace render_standin
