#pragma once

#include "error.h"

#include <QFile>

#include <cstdint>
#include <string>

// Reads parts of the local file into their buffers with positioned reads.
class PartReader
{
public:
    explicit PartReader(const std::string& path);

    // The error text names the file and the reason.
    Error open();
    // Fills buffer with size bytes from offset; an error when the file cannot
    // be read there or ends before.
    Error read(std::int64_t offset, std::int64_t size, char* buffer);

private:
    const std::string path;
    QFile file;
};
