#pragma once

#include "transfer_run.h"

#include <QByteArray>
#include <QFile>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QString>

// Arguments, data and results of runs of the download program.
namespace DownloadFixture {

inline TransferRun download(const QString& url, const QString& saveFilename,
    const QMap<QString, QString>& environment = TransferProgram::quickPauses())
{
    const QJsonObject settings { { "url", url }, { "save_filename", saveFilename } };
    return TransferProgram::run("vtl_downloader", { TransferProgram::argument(settings) }, environment);
}

inline QByteArray randomBytes(qint64 size)
{
    QByteArray data(int(size), Qt::Uninitialized);
    QRandomGenerator generator(quint32(size) + 11);
    for (qint64 i = 0; i < size; ++i)
        data[int(i)] = char(generator.bounded(256));
    return data;
}

inline QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

inline void writeFile(const QString& path, const QByteArray& data)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(data);
}

} // namespace DownloadFixture
