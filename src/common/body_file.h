#pragma once

#include <QString>
#include <QtGlobal>

#include <sys/types.h>

// An answer's body written to an open file as it arrives, on a disk that
// must have room for it: a length the answer declares is weighed against
// the room before anything is written, and the room is looked at again for
// each MiB the body grows by, so that a body stops before it fills the disk
// rather than at its last block. The room is what the user may still write
// (statvfs f_bavail, not the blocks kept for the system) less a margin kept
// for the user's other programs, and less what the other bodies on their way
// to the same disk still need of their declared lengths: bodies that run at
// once never take the margin together, and a body without a declared length
// stops at it. The file a body will replace stays on the disk meanwhile and
// is counted as taken.
class BodyFile
{
public:
    BodyFile(int descriptor, qint64 margin);
    ~BodyFile();
    BodyFile(const BodyFile&) = delete;
    BodyFile& operator=(const BodyFile&) = delete;

    // False, with the reason in problem(), when a body of this length would
    // not fit; otherwise what it still needs is held for it.
    bool fits(qint64 declared);
    // False, with the reason in problem(), when the bytes do not fit or
    // cannot be written.
    bool write(const char* data, qint64 bytes);

    qint64 written() const { return total; }
    QString problem() const { return reason; }

private:
    // What this body may still write; -1 when the disk cannot say. Called
    // with the bodies' lock held.
    qint64 room() const;
    void shortOfRoom(qint64 needed, qint64 available);

    const int fd;
    const qint64 margin;
    dev_t device = 0;
    bool known = false; // the disk was found
    qint64 total = 0;
    qint64 declared = -1; // the length the answer declared, once weighed
    qint64 roomUntil = 0; // the size up to which the room was last found
    QString reason;
};
