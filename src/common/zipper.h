#pragma once

#include "archiver_errors.h"
#include "child_process.h"
#include "output_limits.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <string>

// Packs a folder into a 7z archive, or unpacks an archive into a folder, by
// running the 7-Zip console program of the application folder. compress() and
// uncompress() block the calling thread until the archiver has ended; kill()
// may come from any other thread meanwhile, and no operation starts after it.
// A runner serves one packing, or the unpackings of one archive (in parts,
// by lists of names). When the application quits, the running archiver is
// ended.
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
    // Unpacking fails, and the archiver is ended at once, when it writes
    // more than these; the owner sets what the archive listed
    // (ArchiveInspector::Inspection::outputLimits), so an archive that
    // writes more than it claimed cannot fill the disk. Each file is held
    // to fileBytes by the archiver's own file size limit, the total and
    // the number of entries by an OutputWatch.
    OutputLimits limits;
    // A file that lists the entries to unpack (nameList); empty: all.
    QString names;
    // The content of such a file: one name a line as the archive lists it,
    // each taken literally (no wildcards). No name may hold a line break.
    static QByteArray nameList(const QStringList& names);
    // The watch's last look after the archiver ended, when the owner walks
    // the folder anyway: it fills in what the folder holds (false: it
    // could not tell, and the watch walks the folder itself). Unset: the
    // watch walks it.
    std::function<bool(qint64& bytes, qint64& entries)> lastLook;

private:
    bool runProgress(const QStringList& arguments);
    // runProgress, ending the archiver once the folder holds more than
    // the limits allow.
    bool runWithinLimits(const QStringList& arguments);
    void read7zOutput(const QByteArray& chunk);
    // The plain words for an unpacking the disk could not hold, or empty.
    QString diskFullText() const;

    ChildProcess process;
    const QString archive;
    const QString dir;
    QByteArray output;
    ArchiverErrors archiverErrors;
    bool unpacking = false;
    qint64 lastReportTime = 0;
    QString errorText;
    std::atomic<bool> killed { false };
};
