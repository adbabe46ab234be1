/*
 * Registers itself with glog for its lifetime and stores each message behind its severity's
 * initial, which count() then matches; a mutex guards the list, as any logging thread may call
 * send().
 */
#include "log_capture.h"

LogCapture::LogCapture()
{
    google::AddLogSink(this);
}

LogCapture::~LogCapture()
{
    google::RemoveLogSink(this);
}

void LogCapture::send(
    google::LogSeverity severity, const char*, const char*, int, const struct ::tm*, const char* message, size_t length)
{
    std::lock_guard<std::mutex> lock(mutex);
    // WARNING with "disk full" becomes "W disk full".
    captured << QString(QChar(google::GetLogSeverityName(severity)[0])) + ' ' + QString::fromUtf8(message, int(length));
}

QStringList LogCapture::lines() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return captured;
}

int LogCapture::count(char severity) const
{
    std::lock_guard<std::mutex> lock(mutex);
    int n = 0;
    for (const QString& line : captured)
        n += line.startsWith(QLatin1Char(severity)) ? 1 : 0;
    return n;
}
