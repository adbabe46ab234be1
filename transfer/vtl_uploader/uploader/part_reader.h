#pragma once

#include "error.h"

#include <QByteArray>
#include <QFile>

#include <cstdint>
#include <string>

// Reads parts of the local file into their buffers with positioned reads and
// takes each part's MD5 on the way: piece by piece, right after each piece
// arrives and while it is still in the processor's cache, so the digest costs
// no second pass over the part.
class PartReader
{
public:
    explicit PartReader(const std::string& path);

    // The error text names the file and the reason.
    Error open();
    // Fills buffer with size bytes from offset and md5 with their digest; an
    // error when the file cannot be read there or ends before.
    Error read(std::int64_t offset, std::int64_t size, char* buffer, QByteArray* md5);

private:
    const std::string path;
    QFile file;
};
