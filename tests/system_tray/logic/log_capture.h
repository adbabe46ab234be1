#pragma once

#include <QStringList>

#include <glog/logging.h>

#include <mutex>

// Collects the glog lines written while it exists.
class LogCapture : public google::LogSink
{
public:
    LogCapture();
    ~LogCapture() override;

    void send(google::LogSeverity severity, const char* fullFilename, const char* baseFilename, int line,
        const struct ::tm* time, const char* message, size_t length) override;

    // "E text", "W text" or "I text" per line.
    QStringList lines() const;
    int count(char severity) const;

private:
    mutable std::mutex mutex;
    QStringList captured;
};
