#pragma once

#include "picture_fetcher.h"

#include <QString>

// Fetches one picture whose address the service hands out into a file: only
// http and https, with a time-out and a size cap, written only into a folder
// that already exists. Blocks its caller; meant for pool threads. False with
// the reason in error. With a conditional request whose answer says the
// picture is unchanged, nothing is written to path.
namespace PreviewPictureFetch {

bool download(
    const QString& url, const QString& path, QString& error, PictureFetcher::Conditional* conditional = nullptr);

} // namespace PreviewPictureFetch
