// vtl_uploader: stores one local file in S3-compatible object storage. The
// client starts it with one scrambled JSON argument and reads its lines.
#include "args_decode.h"
#include "command_line.h"
#include "console.h"
#include "http_exchange.h"
#include "memory_tuning.h"
#include "transfer_entry.h"

#include <cstdio>

int main(int argc, char** argv)
{
    const std::string json = getCMD(argc, argv);
    Console::line("版本 1.0.0.0");
    Uploader uploader;
    std::string error;
    if (!decodeUploader(json, &uploader, &error)) {
        Console::line("RESULT FAILURE 命令行参数错误 " + error);
        return -1;
    }
    Console::line(uploader.OssBucket + " " + uploader.OssRegion + " " + uploader.OssEndpoint);

    MemoryTuning::keepLargeBuffersInHeap();
    HttpExchange::globalInit();
    const UploadProgressSink sink = [](int percent, const std::string& speed) {
        char line[128];
        std::snprintf(line, sizeof line, "PROGRESS %d %s\n", percent, speed.c_str());
        Console::write(line);
    };
    const Error outcome = TransferEntry::runTries([&] { return uploader.Do(sink); }, nullptr);
    return TransferEntry::finish(outcome);
}
