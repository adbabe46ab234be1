#pragma once

#include "transfer_run.h"

#include <QByteArray>
#include <QFile>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QString>

// Settings and files for runs of the upload program.
namespace UploadFixture {

constexpr qint64 kMiB = 1024 * 1024;

inline QJsonObject settings(const QString& endpoint, const QString& bucket, const QString& key, const QString& file,
    const QString& accessKey, const QString& secret)
{
    return QJsonObject { { "oss_ak", accessKey }, { "oss_sk", secret }, { "oss_bucket", bucket },
        { "oss_endpoint", endpoint }, { "oss_region", "us-east-1" }, { "oss_key", key }, { "local_filename", file } };
}

inline QByteArray randomBytes(qint64 size)
{
    QByteArray data(int(size), Qt::Uninitialized);
    QRandomGenerator generator(quint32(size) + 7);
    for (qint64 i = 0; i < size; ++i)
        data[int(i)] = char(generator.bounded(256));
    return data;
}

inline QString writeFile(const QString& path, const QByteArray& data)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(data);
    return path;
}

inline TransferRun upload(
    const QJsonObject& settings, const QMap<QString, QString>& environment = TransferProgram::quickPauses())
{
    return TransferProgram::run("vtl_uploader", { TransferProgram::argument(settings) }, environment);
}

} // namespace UploadFixture
