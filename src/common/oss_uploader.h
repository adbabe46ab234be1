#pragma once

#include "transfer_runner.h"

#include <QObject>
#include <QString>

#include <functional>
#include <string>

// Uploads one local file to object storage by running the upload program
// vtl_uploader. exec() blocks the calling thread until the program has ended;
// kill() may come from any other thread meanwhile. Each runner serves one
// upload. When the application quits, the running program is ended.
class OssUploader : public QObject
{
    Q_OBJECT

public:
    struct OssEntry
    {
        QString accessKeyId;
        QString accessKeySecret;
        QString bucket;
        QString endpoint;
        QString region;
        QString objectKey;
        QString localFilename;
    };

    explicit OssUploader(OssEntry entry);

    bool exec();
    // UTF-8; "NIL" after a success.
    std::string getErrorMessage() const;
    void kill();

    // (percent, speed text); called on the thread that runs exec().
    std::function<void(int, const std::string&)> progressCallback;

private:
    void reportProgress(const QList<QByteArray>& words);

    const OssEntry entry;
    TransferRunner program;
};
