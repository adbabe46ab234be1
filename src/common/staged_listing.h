#pragma once

#include "platform/held_folder.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

// What an archiver unpacked into a staging folder, read once after it ended:
// every folder listed once through the folder above it (never by a path that
// resolves each step again, never through a link), and every link's target
// checked on the way, each entry's status read once. What the archiver's
// last limit check, the check before the move and the move need comes from it.
class StagedListing
{
public:
    enum class Outcome {
        Read,
        LinkOut, // a link leads out of root
        Unreadable, // a folder could not be opened
    };
    // Reads root; offender is the path (relative to root) of the link that
    // leads out or of the folder that could not be opened.
    Outcome read(const std::shared_ptr<HeldFolder>& root, QString& offender);
    // The entries of the folder at relative ("" for root), sorted by name.
    QList<HeldFolder::Listed> in(const QString& relative) const { return held.value(relative); }
    // The paths of the folders below root, sorted.
    QStringList folders() const;
    // Whether a path, taken relative to a folder, stays inside it.
    static bool staysInside(const QString& relativePath);
    // Files, folders and links together.
    qint64 entryCount() const { return entries; }
    // The plain files' sizes together.
    qint64 byteCount() const { return bytes; }

private:
    Outcome readFolder(const std::shared_ptr<HeldFolder>& folder, const QString& relative, QString& offender);

    QHash<QString, QList<HeldFolder::Listed>> held;
    qint64 entries = 0;
    qint64 bytes = 0;
};
