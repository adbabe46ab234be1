#pragma once

#include "uploader.h"

#include <string>

// Fills the upload settings from the decoded JSON argument; false with the
// parser's error text when the argument is not acceptable.
bool decodeUploader(const std::string& json, Uploader* uploader, std::string* error);
