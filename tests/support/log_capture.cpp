/*
 * Collects glog messages as text lines while the object lives. glog calls send() on whichever
 * thread logs, so the mutex guards the list, and the queries search the copy that lines() returns.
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

void LogCapture::send(google::LogSeverity severity, const char*, const char*, int, const google::LogMessageTime&,
    const char* message, size_t length)
{
    std::lock_guard<std::mutex> lock(mutex);
    // The severity's first letter leads the line, so a warning "x" becomes "W x". The length is
    // passed on because message need not end in a zero byte.
    captured << QString(QChar(google::GetLogSeverityName(severity)[0])) + ' ' + QString::fromUtf8(message, int(length));
}

QStringList LogCapture::lines() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return captured;
}

// Needs the whole line, severity letter included; mentions() takes any part of one.
bool LogCapture::contains(const QString& line) const
{
    return lines().contains(line);
}

bool LogCapture::mentions(const QString& text) const
{
    const QStringList all = lines();
    for (const QString& line : all) {
        if (line.contains(text))
            return true;
    }
    return false;
}

int LogCapture::count(char severity) const
{
    const QStringList all = lines();
    int n = 0;
    for (const QString& line : all)
        n += line.startsWith(QLatin1Char(severity)) ? 1 : 0;
    return n;
}
