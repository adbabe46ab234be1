#pragma once

#include "downloader.h"

#include <string>

// Fills the download settings from the decoded JSON argument; false with the
// parser's error text when the argument is not acceptable.
bool decodeDownloader(const std::string& json, Downloader* downloader, std::string* error);
