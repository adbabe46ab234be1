#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Sorts what the archiver says on standard error while it unpacks, line by
// line as it arrives: which failures it met, counted, however many there are.
//
// On a disk that shows another owner for every file (NTFS through ntfs-3g
// with uid=, a share mounted by root) the archiver writes every file whole
// and then may not set its mode: "ERROR: Cannot set file attribute :
// errno=1 : Operation not permitted : <file>" (it sets no times there, and
// says nothing of them). Such an unpacking is complete.
class ArchiverErrors
{
public:
    void add(const QByteArray& chunk);
    // The line not ended yet, as the archiver ended.
    void finish();

    // Whether the archiver's failures, as its standard output sums them up
    // (transcript), are its own refusals to set a file's mode and nothing
    // else.
    bool onlyAttributesUnset(const QString& transcript) const;
    // The disk, or the user's quota on it, was full (ENOSPC, EDQUOT).
    bool diskFull() const { return noSpace > 0; }
    // A file grew past the file size limit (EFBIG).
    bool fileTooLarge() const { return tooLarge > 0; }
    // The first lines of the attribute failures, for the log.
    QStringList attributeLines() const { return attributeSample; }

private:
    void line(const QByteArray& text);

    QByteArray pending;
    int attributeFailures = 0;
    int otherLines = 0;
    int noSpace = 0;
    int tooLarge = 0;
    QStringList attributeSample;
};
