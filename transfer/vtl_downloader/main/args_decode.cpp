/*
 * Binds two JSON keys to the Downloader fields that the shared parser fills through pointers.
 */
#include "args_decode.h"

#include "command_line.h"

bool decodeDownloader(const std::string& json, Downloader* downloader, std::string* error)
{
    return CommandLine::parseFields(
        json, { { "url", &downloader->Url }, { "save_filename", &downloader->SaveFilename } }, error);
}
