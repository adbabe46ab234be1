// vtl_downloader: fetches one URL into one file by parallel byte ranges. The
// client starts it with one scrambled JSON argument and reads its lines.
#include "args_decode.h"
#include "command_line.h"
#include "console.h"
#include "download_side_file.h"
#include "http_exchange.h"
#include "stop_signals.h"
#include "transfer_entry.h"

int main(int argc, char** argv)
{
    StopSignals::install();
    Downloader downloader;
    std::string error;
    if (!decodeDownloader(getCMD(argc, argv), &downloader, &error)) {
        Console::line("RESULT FAILURE " + error);
        return -1;
    }

    HttpExchange::globalInit();
    const DownloadProgressSink sink = [](int percent, const std::string& size, const std::string& speed) {
        Console::line("PROGRESS " + std::to_string(percent) + " " + size + " " + speed);
    };
    // A first answer that was not partial content ends the tries, and so
    // do a redirect that no try would follow and a side file that another
    // user holds.
    const Error outcome = TransferEntry::runTries([&] { return downloader.Do(sink); },
        [](const std::string& error) {
            return error == "404" || error.rfind(HttpExchange::kRedirectRefused, 0) == 0
                || error.rfind(DownloadSideFile::kTakenByAnotherUser, 0) == 0;
        });
    return TransferEntry::finish(outcome);
}
