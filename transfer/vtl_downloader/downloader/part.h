#pragma once

#include "downloader.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

class OutputFile;

// One range request, run on a worker of the pool. Only a partial-content
// answer that holds exactly the bytes asked for counts: anything else would
// leave a hole in the file. The answer's bytes go into the file at the
// range's offset as they arrive, once its status and Content-Range have
// shown it to be the range asked for.
struct part
{
    std::string url;
    std::string rangeHeader; // the value of the Range header
    std::int64_t offset = 0; // first byte
    std::int64_t last = 0; // last byte asked for (may lie one past the end)
    std::int64_t totalSize = 0; // the length the probe reported
    PartResultQueue* resultChan = nullptr;
    const std::atomic<bool>* cancel = nullptr;
    const OutputFile* file = nullptr;

    void Do() const;

    // Bytes of an answer gathered before each write into the file.
    static constexpr std::size_t kWriteSize = 256 * 1024;

    // The last byte the answer must hold.
    std::int64_t lastDelivered() const;
    // Empty when the answer's Content-Range value fits this range.
    Error checkContentRange(const std::string& value) const;

private:
    static std::vector<char>& pendingWrites();
};
