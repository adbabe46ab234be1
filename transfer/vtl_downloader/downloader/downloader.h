#pragma once

#include "error.h"

#include <cstdint>
#include <functional>
#include <string>

struct part;

// What a range request reports to its try: the range's bytes are handed to
// the write queue (most of them written already; the try writes the rest
// before it checks the file).
struct partResult
{
    Error err;
    std::int64_t size = 0; // bytes received and handed over
};

// (whole percent, size text, speed text)
using DownloadProgressSink = std::function<void(int, const std::string&, const std::string&)>;

// The download program's argument, and one try of the download (DownloadTry):
// ranges of about 1 MiB fetched by five concurrent requests, each range
// written at its offset as the bytes arrive. The first range's answer also
// tells the total length, so no request is spent on a probe.
struct Downloader
{
    std::string Url;
    std::string SaveFilename;

    Error Do(const DownloadProgressSink& sink) const;

    // The ranges of a body of totalSize bytes are planned one at a time, as
    // the requests take them, so no claimed length can exhaust memory.
    // Neighbouring ranges overlap by two bytes (the ranges' step is one byte
    // less than 1 MiB), which are written twice with the same content.
    static std::int64_t partCount(std::int64_t totalSize);
    // Range index (from 0) of partCount(totalSize).
    static part partAt(const std::string& url, std::int64_t totalSize, std::int64_t index);
    // The range asked for before the length is known: the first range of any
    // body long enough to fill it.
    static part firstPart(const std::string& url);

    // The total length from the first answer's Content-Range ("a-b/total"),
    // printing the line the client logs when it cannot be read.
    static Error parseTotalSize(const std::string& contentRange, std::int64_t* totalSize);

    static constexpr int kWorkers = 5; // concurrent range requests
};
