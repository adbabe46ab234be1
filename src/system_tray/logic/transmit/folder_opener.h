#pragma once

#include <QString>

#include <functional>

namespace transmit {

// Opens a folder in the desktop shell on behalf of a worker thread: the call
// is carried to the application's (GUI) thread, where the handler that the
// shell set runs. Without a handler the request is only logged.
class FolderOpener
{
public:
    using Handler = std::function<void(const QString& path)>;

    FolderOpener() = delete;

    static void setHandler(Handler handler);
    // Returns at once; the handler runs later on the GUI thread.
    static void open(const QString& path);
};

} // namespace transmit
