#include "console.h"

#include <cerrno>
#include <mutex>

#include <unistd.h>

namespace Console {

void write(const std::string& text)
{
    // The lock keeps a line whole even when the pipe takes it in pieces.
    static std::mutex mutex;
    std::lock_guard<std::mutex> lock(mutex);
    const char* data = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t written = ::write(STDOUT_FILENO, data, left);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        data += written;
        left -= std::size_t(written);
    }
}

void line(const std::string& text)
{
    write(text + "\n");
}

} // namespace Console
