#pragma once

// The download program writes into "<save file>.vtl-part" and gives it the
// save file's name only once the download is whole. Shared by the program and
// the client, which removes such a file that a killed program left behind.
namespace DownloadSideFile {

constexpr char kSuffix[] = ".vtl-part";

} // namespace DownloadSideFile
