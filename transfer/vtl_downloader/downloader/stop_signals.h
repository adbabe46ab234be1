#pragma once

// A download stopped by SIGTERM or SIGINT (the client's polite end, a user's
// Ctrl+C) removes its side file, and with it the disk space set aside for
// the download, before the process ends as the signal would end it. The
// handler runs on the main thread, which alone creates and renames the side
// file, so the file cannot appear after the handler has removed it.
namespace StopSignals {

// Once, on the main thread, before any other thread starts.
void install();
// The file a stop removes from now on; at most one at a time. Main thread
// only; the path is kept in a fixed buffer the handler can read.
void removeOnStop(const char* path);
// No file is removed any more.
void keepOnStop();

} // namespace StopSignals
