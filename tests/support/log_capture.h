#pragma once

#include <QString>
#include <QStringList>

#include <glog/logging.h>

#include <mutex>

// Collects every glog line written while it lives, from any thread, as
// "I text", "W text" or "E text" in order.
class LogCapture : public google::LogSink
{
public:
    LogCapture();
    ~LogCapture() override;

    void send(google::LogSeverity severity, const char* fullFilename, const char* baseFilename, int line,
        const google::LogMessageTime& time, const char* message, size_t length) override;

    QStringList lines() const;
    // Whether one whole line is exactly this.
    bool contains(const QString& line) const;
    // Whether any line holds the text anywhere.
    bool mentions(const QString& text) const;
    // How many lines of one severity ('I', 'W' or 'E').
    int count(char severity) const;

private:
    mutable std::mutex mutex;
    QStringList captured;
};
