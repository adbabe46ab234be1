/*
 * Packs one upload's settings into a JSON argument, works out the address the upload will reach,
 * and hands both to a TransferRunner. While exec() runs, the runner's word lists come back through
 * reportProgress() to progressCallback. Errors and kill() are passed straight through to the same
 * runner.
 */
#include "oss_uploader.h"

#include "s3_address.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Filled by position, so the order must follow the fields of TransferRunner::Texts.
const TransferRunner::Texts kTexts {
    "拉起上传程序失败 ",
    "等待上传程序结束错误 ",
    "上传程序意外退出",
    "拉起进程错误: ",
    "等待进程结束错误: ",
    "杀掉上传程序 ",
};

} // namespace

OssUploader::OssUploader(OssEntry entry)
    : entry(std::move(entry))
    , program("vtl_uploader", 3, kTexts)
{
    // Direct, because this object's thread may be blocked in exec() and would not get to a queued
    // call.
    if (QCoreApplication::instance())
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, &OssUploader::kill,
            Qt::DirectConnection);
}

bool OssUploader::exec()
{
    const QJsonObject argument {
        { "oss_ak", entry.accessKeyId },
        { "oss_sk", entry.accessKeySecret },
        { "oss_bucket", entry.bucket },
        { "oss_endpoint", entry.endpoint },
        { "oss_region", entry.region },
        { "oss_key", entry.objectKey },
        { "local_filename", entry.localFilename },
    };
    const QByteArray json = QJsonDocument(argument).toJson(QJsonDocument::Compact);
    // The program's requests go to the bucket's address, which holds the
    // bucket's name where the storage allows it.
    S3Address address;
    std::string problem;
    // An endpoint that does not parse does not stop the upload here: the runner gets an empty
    // QUrl.
    const QUrl reached = S3Address::parse(entry.endpoint.toStdString(), entry.bucket.toStdString(), &address, &problem)
        ? QUrl(QString::fromStdString(address.objectUrl(std::string())))
        : QUrl();
    return program.exec(
        QString::fromUtf8(json), reached, [this](const QList<QByteArray>& words) { reportProgress(words); });
}

void OssUploader::reportProgress(const QList<QByteArray>& words)
{
    // at() needs at least three words; a percent that is no number becomes 0.
    if (progressCallback)
        progressCallback(words.at(1).toInt(), words.at(2).toStdString());
}

std::string OssUploader::getErrorMessage() const
{
    return program.errorText().toStdString();
}

void OssUploader::kill()
{
    program.kill();
}
