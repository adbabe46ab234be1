#pragma once

#include "status_display_entry.h"

#include <cstdint>
#include <string>

// The records of the transfer pipeline. Texts are UTF-8; each record is a
// plain value that may be copied to another thread.
namespace transmit {

// One local job that packs a scene folder and uploads the archive. Its state
// is a protocol::TaskState value from 0 (waiting to be packed) to 6 (uploaded).
struct UploadEntry
{
    int32_t state = 0;
    std::string id; // 32 hexadecimal digits; the queues find the job by it
    std::string maxName;
    int64_t maxFileSize = 0;
    std::string cameraNames; // joined with ","
    std::string submitTime; // "MM-dd hh:mm:ss"
    std::string zipPath;
    std::string sourceDir; // a folder, or a folder followed by "/*"
    std::string renderConfig; // JSON text from the plug-in
    std::string targetMaxVersion; // model conversion only
    int32_t progress = 0;
    std::string speed;
    std::string errorMessage;

    StatusDisplayEntry statusDisplayEntry() const;
};

// The progress of one job that downloads and unpacks a task's results:
// 0 waiting to be downloaded, 1 downloading, 2 download failed, 3 waiting to be
// unpacked, 4 unpacking, 5 unpacking failed, 6 downloaded and unpacked.
struct DownloadProgress
{
    int32_t state = 0;
    std::string taskId;
    int32_t progress = 0;
    std::string sizeText;
    std::string speed;
    std::string errorMessage;

    StatusDisplayEntry statusDisplayEntry() const;
};

} // namespace transmit
