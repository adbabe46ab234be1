#pragma once

#include <cstdint>
#include <string>

// How a disk without room for what is to be written is told, in the same
// words by the download program, the unpacking and the client that shows
// their failures: "磁盘空间不足: " and what did not fit.
namespace DiskSpaceText {

constexpr char kPrefix[] = "磁盘空间不足: ";

// "磁盘空间不足: 下载需要 N 字节, 可用 M 字节"; step names the work.
inline std::string shortfall(const std::string& step, std::int64_t needed, std::int64_t available)
{
    return kPrefix + step + "需要 " + std::to_string(needed) + " 字节, 可用 " + std::to_string(available) + " 字节";
}

// "磁盘空间不足: 解压需要 N 个文件和文件夹, 可用 M 个": the disk's table of
// files (its inodes) is what lacks room.
inline std::string entryShortfall(const std::string& step, std::int64_t needed, std::int64_t available)
{
    return kPrefix + step + "需要 " + std::to_string(needed) + " 个文件和文件夹, 可用 " + std::to_string(available)
        + " 个";
}

// Whether an error text tells of a disk without room.
inline bool tells(const std::string& error)
{
    return error.compare(0, sizeof kPrefix - 1, kPrefix) == 0;
}

} // namespace DiskSpaceText
