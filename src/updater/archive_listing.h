#pragma once

#include <QList>
#include <QString>

// What an archive holds, as the archiver's technical listing ("l -slt")
// reports it, read before anything is extracted.
class ArchiveListing
{
public:
    struct Entry
    {
        QString path;
        QString symbolicLink; // the link's target, empty for other entries
        QString hardLink; // the archive path it links to, empty for other entries
    };

    ArchiveListing() = delete;

    // False with the reason in error when the archiver cannot read the archive.
    static bool list(const QString& archive, QList<Entry>& entries, QString& error);
    // Parses the archiver's listing; the archive's own block comes before the
    // "----------" line and is skipped.
    static QList<Entry> parse(const QString& listing);
};
