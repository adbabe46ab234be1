#pragma once

#include "standin_config.h"

#include <QByteArray>
#include <QString>

namespace render_standin {

// The few S3 requests the stand-in makes of the object storage itself: storing
// a result archive and looking for an uploaded scene. Requests are signed with
// AWS signature version 4 and address buckets by path.
class ObjectStorageClient
{
public:
    explicit ObjectStorageClient(const StorageConfig& storage);

    bool enabled() const { return !_storage.endpoint.isEmpty(); }
    bool put(const QString& bucket, const QString& key, const QByteArray& data, QString& error) const;
    // size receives the object's length; false when it is missing or on error.
    bool head(const QString& bucket, const QString& key, qint64& size, QString& error) const;
    QString objectUrl(const QString& bucket, const QString& key) const;

private:
    bool send(const QString& method, const QString& url, const QByteArray& body, long& status, qint64& length,
        QString& error) const;

    StorageConfig _storage;
};

} // namespace render_standin
