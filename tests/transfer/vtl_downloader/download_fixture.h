#pragma once

#include "test_files.h"
#include "transfer_run.h"

#include <QJsonObject>
#include <QString>

// Arguments, data and results of runs of the download program.
namespace DownloadFixture {

using namespace TestFiles;

inline TransferRun download(const QString& url, const QString& saveFilename,
    const QMap<QString, QString>& environment = TransferProgram::quickPauses())
{
    const QJsonObject settings { { "url", url }, { "save_filename", saveFilename } };
    return TransferProgram::run("vtl_downloader", { TransferProgram::argument(settings) }, environment);
}

} // namespace DownloadFixture
