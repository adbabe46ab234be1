#pragma once

#include "platform/file_identity.h"

#include <QString>

#include <memory>
#include <optional>

namespace transmit {

// The downloaded result archive, held open from the moment it is found to be
// the very file the download wrote until the unpacking is over. In a save
// folder that others may write to, someone may put his own archive under the
// task's name between the download and the unpacking; the archiver reads
// the held file through its descriptor instead, whatever has the name by
// then, and the archive is removed afterwards only while the name still
// leads to it.
class HeldArchive
{
public:
    // The file at path (its last step never followed as a link), when it is
    // a plain file with the identity and the size of written. Null, with
    // the reason in error, otherwise; also when nothing is known of what
    // the download wrote.
    static std::unique_ptr<HeldArchive> open(
        const QString& path, const std::optional<FileIdentity>& written, QString& error);
    ~HeldArchive();
    HeldArchive(const HeldArchive&) = delete;
    HeldArchive& operator=(const HeldArchive&) = delete;

    // A path that leads to the held file itself (through /proc), for the
    // archiver, while this object lives.
    QString reach() const;
    // Names the archive by its path where text names it by reach().
    void showRealPath(QString& text) const;
    // Has the disk place what the download wrote, before the room beside
    // the archive is read: a disk that places blocks only when it writes
    // them out (ext4's delayed allocation) takes the blocks that map a
    // scattered archive then, and a room read earlier would shrink by that
    // much afterwards. False when the disk could not write it.
    bool settle() const;
    // Removes the archive's name when it still leads to the held file.
    bool remove() const;

private:
    HeldArchive(int fd, QString path);

    const int fd;
    const QString path;
};

} // namespace transmit
