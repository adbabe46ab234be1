#pragma once

#include "downloader.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class WriteQueue;

// One range request. Only a partial-content answer that holds exactly the
// bytes asked for counts: anything else would leave a hole in the file. The
// answer's bytes go into the file at the range's offset as they arrive, in
// blocks of the write queue, once its status and Content-Range have shown it
// to be the range asked for.
struct part
{
    std::string url;
    std::string rangeHeader; // the value of the Range header
    std::int64_t offset = 0; // first byte
    std::int64_t last = 0; // last byte asked for (may lie one past the end)
    std::int64_t totalSize = 0; // the length of the whole body
    const std::atomic<bool>* cancel = nullptr;
    WriteQueue* writes = nullptr;
    // Set by the hook: the answer's body is not taken and the range ends
    // without error (nothing to fetch, or the range is asked for again).
    bool skipBody = false;

    // Called once the answer's status and headers are known, before its body
    // is taken, by the range that also learns the length. It may set
    // totalSize and last, or skipBody; an error ends the range with that
    // error, whose lines the hook has printed.
    using AnswerHook = std::function<Error(part& range, long status, const std::string& contentRange)>;

    // The diagnostic lines are printed here, unless the try was cancelled.
    partResult Do(const AnswerHook& onAnswer = {});

    // The last byte the answer must hold.
    std::int64_t lastDelivered() const;
    // Empty when the answer's Content-Range value fits this range.
    Error checkContentRange(const std::string& value) const;

private:
    bool cancelled() const { return cancel && cancel->load(); }
    partResult failed(const std::string& line, const std::string& error) const;
};
