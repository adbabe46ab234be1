#pragma once

#include <QtGlobal>

// What an unpacking may write, as the archive's listing states it; negative
// fields are not limited.
struct OutputLimits
{
    qint64 bytes = -1; // the files' sizes together
    qint64 fileBytes = -1; // any one file's size: the largest listed
    qint64 entries = -1; // files and folders made, those the names imply included
    qint64 allocation = -1; // the disk space the listed files take, in whole blocks
};
