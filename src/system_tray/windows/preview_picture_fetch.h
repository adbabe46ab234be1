#pragma once

#include "picture_fetcher.h"

#include <QString>

// Fetches one picture whose address the service hands out into a file: only
// http and https, with a time-out and a size cap. The body goes into a new
// file of the folder, named prefix, "." and random characters and made
// with O_EXCL, so it is never written through a name that was there before
// (a link someone planted included); a failed one is removed with the file.
// Blocks its caller; meant for pool threads. False with the reason in error;
// else path names the file, or is empty when a conditional request's answer
// says the picture is unchanged (nothing is written then).
namespace PreviewPictureFetch {

bool download(const QString& url, const QString& folder, const QString& prefix, QString& path, QString& error,
    PictureFetcher::Conditional* conditional = nullptr);

} // namespace PreviewPictureFetch
