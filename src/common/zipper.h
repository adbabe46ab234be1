#pragma once

#include "child_process.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <string>

// Packs a folder into a 7z archive, or unpacks an archive into a folder, by
// running the 7-Zip console program of the application folder. compress() and
// uncompress() block the calling thread until the archiver has ended; kill()
// may come from any other thread meanwhile. Each runner serves one operation.
// When the application quits, the running archiver is ended.
class Zipper : public QObject
{
    Q_OBJECT

public:
    Zipper(QString archive, QString dir);

    bool compress();
    bool uncompress();
    // UTF-8; empty unless the operation failed.
    std::string getErrorMessage() const;
    void kill();

    // Percentages 0 to 99, at most one every 2 s; called on the thread that
    // runs the operation.
    std::function<void(int)> progressCallback;
    // Whole seconds of the wall clock that paces the progress; tests set their own.
    std::function<qint64()> secondsClock = &QDateTime::currentSecsSinceEpoch;
    // Packs a link as a link instead of what it leads to.
    bool storeLinksAsLinks = false;
    // Unpacking fails, and the archiver is ended, once the files under the
    // folder hold more bytes than this; negative for no limit. The owner
    // sets the total the archive listed, so an archive that writes more than
    // it claimed cannot fill the disk.
    qint64 outputLimit = -1;

private:
    bool runProgress(const QStringList& arguments);
    // runProgress, ending the archiver once the folder holds more than
    // outputLimit bytes.
    bool runWithinLimit(const QStringList& arguments);
    void read7zOutput(const QByteArray& chunk);

    ChildProcess process;
    const QString archive;
    const QString dir;
    QByteArray output;
    qint64 lastReportTime = 0;
    QString errorText;
};
