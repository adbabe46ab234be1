#pragma once

#include <QString>
#include <QtGlobal>

// An answer's body written to an open file as it arrives, on a disk that
// must have room for it: a length the answer declares is weighed against
// the room before anything is written, and the room is looked at again for
// each MiB the body grows by, so that a body stops before it fills the disk
// rather than at its last block. The room is what the user may still write
// (statvfs f_bavail), not the blocks kept for the system.
class BodyFile
{
public:
    explicit BodyFile(int descriptor);

    // False, with the reason in problem(), when a body of this length would
    // not fit.
    bool fits(qint64 declared);
    // False, with the reason in problem(), when the bytes do not fit or
    // cannot be written.
    bool write(const char* data, qint64 bytes);

    qint64 written() const { return total; }
    QString problem() const { return reason; }

private:
    qint64 room() const;
    void shortOfRoom(qint64 needed, qint64 available);

    const int fd;
    qint64 total = 0;
    qint64 roomUntil = 0; // the size up to which the room was last found
    QString reason;
};
