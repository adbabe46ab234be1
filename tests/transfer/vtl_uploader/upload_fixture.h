/*
 * Packs an upload's target, credentials and source file into one JSON object and hands it to
 * vtl_uploader as its single argument.
 */
#pragma once

#include "test_files.h"
#include "transfer_run.h"

#include <QJsonObject>
#include <QString>

// Settings and files for runs of the upload program.
namespace UploadFixture {

using namespace TestFiles;

constexpr qint64 kMiB = 1024 * 1024;

inline QJsonObject settings(const QString& endpoint, const QString& bucket, const QString& key, const QString& file,
    const QString& accessKey, const QString& secret)
{
    // The region is the same for each run, whatever the endpoint.
    return QJsonObject { { "oss_ak", accessKey }, { "oss_sk", secret }, { "oss_bucket", bucket },
        { "oss_endpoint", endpoint }, { "oss_region", "us-east-1" }, { "oss_key", key }, { "local_filename", file } };
}

// An environment passed here takes the place of quickPauses(); the two are not merged.
inline TransferRun upload(
    const QJsonObject& settings, const QMap<QString, QString>& environment = TransferProgram::quickPauses())
{
    return TransferProgram::run("vtl_uploader", { TransferProgram::argument(settings) }, environment);
}

} // namespace UploadFixture
