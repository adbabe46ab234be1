#pragma once

#include "archive_inspector.h"

#include <QByteArray>
#include <QString>

#include <QList>

#include <unordered_set>

// Reads the archiver's technical listing ("l -slt") line by line as it
// arrives, keeping counts only: whatever the listing's length, its cost is
// one pass over its bytes and a set of the folders its names imply.
//
// A full listing has a preamble, the archive's own block from "--" (its
// path, its "Type", a comment the sender wrote), and the entries after
// "----------"; only the block names the format, and only the entries are
// judged. After the entries the archiver may add "Warnings: N" or
// "Errors: N" lines.
class ArchiveListing
{
public:
    enum class Part {
        Preamble,
        ArchiveBlock,
        Entries,
    };
    // The most files and folders an archive may hold, those its names
    // imply included.
    static constexpr qint64 kMaxEntries = 250000;

    // Whether the archiver holds the unpacking of the format to the listed sizes.
    static bool heldToListedSizes(const QString& format);

    explicit ArchiveListing(Part start = Part::Preamble, QString format = QString());

    // Also keeps every entry, as listed, in entries (null: counts only).
    void keepEntries(QList<ArchiveInspector::Entry>* entries) { kept = entries; }

    // One line without its line break; false once the listing is judged
    // (refused or unreadable), after which lines are ignored.
    bool addLine(const QByteArray& line);
    // The verdict on the listing as read so far, taken as complete.
    ArchiveInspector::Inspection finish();

    QString format() const { return inspection.format; }

private:
    bool refuse(ArchiveInspector::Inspection::Verdict verdict, const QString& reason);
    bool addEntryLine(const QByteArray& line);
    bool addProperty(const QByteArray& key, const QByteArray& value, const QByteArray& line);
    void addSize(const QByteArray& value);
    static void keepProperty(const QByteArray& key, const QByteArray& value, ArchiveInspector::Entry& entry);
    bool addFolders(const QByteArray& path);

    Part part;
    ArchiveInspector::Inspection inspection;
    bool judged = false;
    bool formatKnown = false; // past the archive's "Type" or its block's end
    QByteArray trailer; // a "Warnings: N" line, fine when nothing follows it
    qint64 paths = 0;
    qint64 sizes = 0;
    bool everySizeStated = true;
    std::unordered_set<quint64> folders; // hashes of the folder names the paths imply
    QList<ArchiveInspector::Entry>* kept = nullptr;
};
