#pragma once

#include "platform/file_identity.h"
#include "transfer_runner.h"

#include <QObject>
#include <QString>

#include <functional>
#include <string>

// Downloads one URL into one local file by running the download program
// vtl_downloader. exec() blocks the calling thread until the program has
// ended; kill() may come from any other thread meanwhile. Each runner serves
// one download. When the application quits, the running program is ended.
class UrlDownloader : public QObject
{
public:
    // Both UTF-8.
    UrlDownloader(std::string url, std::string saveFilename);

    bool exec();
    // UTF-8; "NIL" after a success.
    std::string getErrorMessage() const;
    void kill();
    // After a success: the file the program wrote, as it reported it
    // (DownloadSideFile::kWrittenLine); false when it reported none.
    bool writtenFile(FileIdentity& identity) const;

    // Removes the side file that a killed download program left beside
    // saveFilename: only that exact name, and only a file or a link (the
    // link itself, never what it points to). False, with the reason in
    // error, when another user has that name: the download would fail.
    static bool removeStaleSideFile(const std::string& saveFilename, QString& error);

    // (percent, size text, speed text); called on the thread that runs exec().
    std::function<void(int, const std::string&, const std::string&)> progressCallback;
    // The side file the program made (DownloadSideFile::kSideLine), once
    // for each of its tries; called on the thread that runs exec().
    std::function<void(const FileIdentity&)> sideFileCallback;

private:
    void reportProgress(const QList<QByteArray>& words);
    void takeLine(const QByteArray& line);

    const std::string url;
    const std::string saveFilename;
    TransferRunner program;
    bool written = false;
    FileIdentity writtenIdentity;
};
