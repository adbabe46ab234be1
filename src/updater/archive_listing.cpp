/*
 * Runs the archiver to list an archive and turns its text output into entries. list() blocks
 * without a time limit and calls parse() only after a normal exit with code 0, so on failure the
 * caller's entries stay as they were. parse() walks the lines in order, and each "Path" line opens
 * the entry that later link lines fill.
 */
#include "archive_listing.h"

#include "platform/app_paths.h"

#include <QProcess>
#include <QStringList>

bool ArchiveListing::list(const QString& archive, QList<Entry>& entries, QString& error)
{
    QProcess process;
    process.start(AppPaths::archiverPath(), { "l", "-slt", "-sccUTF-8", archive });
    if (!process.waitForStarted(-1)) {
        error = process.errorString();
        return false;
    }
    process.waitForFinished(-1);
    const QString output = QString::fromUtf8(process.readAllStandardOutput());
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        const QString reason = QString::fromUtf8(process.readAllStandardError()).trimmed();
        // An archiver that writes nothing to standard error has its standard output reported as
        // the reason instead.
        error = reason.isEmpty() ? output.trimmed() : reason;
        return false;
    }
    entries = parse(output);
    return true;
}

QList<ArchiveListing::Entry> ArchiveListing::parse(const QString& listing)
{
    QList<Entry> entries;
    bool inEntries = false;
    const QStringList lines = listing.split(QLatin1Char('\n'));
    for (QString line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (!inEntries) {
            inEntries = line == QLatin1String("----------");
            continue;
        }
        // Only the first " = " splits the line, so "Path = a = b.txt" gives the key "Path" and the
        // value "a = b.txt".
        const int separator = line.indexOf(QLatin1String(" = "));
        const QString key = separator < 0 ? line.trimmed() : line.left(separator);
        const QString value = separator < 0 ? QString() : line.mid(separator + 3);
        if (key == QLatin1String("Path"))
            entries.append(Entry { value, QString(), QString() });
        else if (entries.isEmpty())
            continue;
        else if (key == QLatin1String("Symbolic Link"))
            entries.last().symbolicLink = value;
        else if (key == QLatin1String("Hard Link"))
            entries.last().hardLink = value;
    }
    return entries;
}
