/*
 * Runs the download program for one URL: exec() passes it the URL and the save name as JSON, and
 * what it reports comes back through two callbacks, progress words and single lines. takeLine()
 * picks file identities out of those lines and keeps the written file's for writtenFile(), which
 * therefore has an answer only once such a line has come.
 */
#include "url_downloader.h"

#include "download_side_file.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

const TransferRunner::Texts kTexts {
    "拉起下载程序失败 ",
    "等待下载程序结束错误 ",
    "下载程序意外退出",
    "拉起下载程序失败: ",
    "等待下载程序结束出错: ",
    "杀掉下载程序: ",
};

} // namespace

UrlDownloader::UrlDownloader(std::string url, std::string saveFilename)
    : url(std::move(url))
    , saveFilename(std::move(saveFilename))
    , program("vtl_downloader", 4, kTexts)
{
    // The direct connection runs kill() in the thread that emits aboutToQuit, not queued to an
    // event loop that may no longer turn.
    if (QCoreApplication::instance())
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, &UrlDownloader::kill,
            Qt::DirectConnection);
}

bool UrlDownloader::exec()
{
    const QJsonObject argument {
        { "url", QString::fromUtf8(url.c_str()) },
        { "save_filename", QString::fromUtf8(saveFilename.c_str()) },
    };
    const QByteArray json = QJsonDocument(argument).toJson(QJsonDocument::Indented);
    return program.exec(
        QString::fromUtf8(json), QUrl(QString::fromUtf8(url.c_str())),
        [this](const QList<QByteArray>& words) { reportProgress(words); },
        [this](const QByteArray& line) { takeLine(line); });
}

void UrlDownloader::takeLine(const QByteArray& line)
{
    const QByteArray word = QByteArray(DownloadSideFile::kWrittenLine) + ' ';
    // The last such line counts: one that does not parse sets written back to false.
    if (line.startsWith(word))
        written = FileIdentity::parse(line.mid(word.size()).toStdString(), writtenIdentity);
    const QByteArray sideWord = QByteArray(DownloadSideFile::kSideLine) + ' ';
    FileIdentity side;
    if (sideFileCallback && line.startsWith(sideWord)
        && FileIdentity::parse(line.mid(sideWord.size()).toStdString(), side))
        sideFileCallback(side);
}

bool UrlDownloader::writtenFile(FileIdentity& identity) const
{
    // Without a written file the caller's identity stays untouched.
    if (written)
        identity = writtenIdentity;
    return written;
}

void UrlDownloader::reportProgress(const QList<QByteArray>& words)
{
    // The list must hold at least four words; a first value that is no number is reported as 0.
    if (progressCallback)
        progressCallback(words.at(1).toInt(), words.at(2).toStdString(), words.at(3).toStdString());
}

std::string UrlDownloader::getErrorMessage() const
{
    return program.errorText().toStdString();
}

void UrlDownloader::kill()
{
    program.kill();
}

bool UrlDownloader::removeStaleSideFile(const std::string& saveFilename, QString& error)
{
    const std::string sidePath = saveFilename + DownloadSideFile::kSuffix;
    const QString side = QString::fromStdString(sidePath);
    if (DownloadSideFile::takenByAnotherUser(sidePath)) {
        error = DownloadSideFile::kTakenByAnotherUser + side;
        return false;
    }
    const QFileInfo info(side);
    // isFile() follows links, so a dangling link is caught by isSymLink() alone; remove() takes
    // the link, not its target. A folder stays.
    if (info.isSymLink() || info.isFile())
        QFile::remove(side);
    return true;
}
