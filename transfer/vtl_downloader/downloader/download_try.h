#pragma once

#include "downloader.h"
#include "output_file.h"
#include "progress_monitor.h"
#include "write_queue.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// One try of a download. The calling thread asks for the first range; its
// answer tells the total length, and once the output file is ready up to
// four more threads join in. Every thread takes the next range not yet
// asked for until none is left or a range has failed; the first failure
// cancels the requests still running and is the try's outcome, and so is a
// failed write, whichever request ran it. No thread waits for another's
// bytes; the requests' blocks go into the file through one WriteQueue.
class DownloadTry
{
public:
    DownloadTry(std::string url, const std::string& saveFilename, const DownloadProgressSink& sink);
    ~DownloadTry();

    DownloadTry(const DownloadTry&) = delete;
    DownloadTry& operator=(const DownloadTry&) = delete;

    Error run();

private:
    Error onFirstAnswer(part& first, long status, const std::string& contentRange);
    Error openOutput();
    Error finishOutput();
    void takeRanges();
    void record(const partResult& result);
    void onWriteFailure(const Error& error);
    void joinHelpers();

    const std::string url;
    const DownloadProgressSink& sink;
    OutputFile file;
    std::int64_t totalSize = -1; // known once the first answer came
    std::int64_t count = 0;
    std::atomic<std::int64_t> next { 1 }; // index of the next range to ask for
    std::atomic<bool> cancel { false };
    std::mutex mutex;
    Error failure;
    std::unique_ptr<WriteQueue> writes; // once the file is open
    std::unique_ptr<progressMonitor> monitor;
    std::vector<std::thread> helpers;
};
