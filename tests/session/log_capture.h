#pragma once

#include <QString>
#include <QStringList>

#include <glog/logging.h>

#include <mutex>

// Collects every glog line written while it lives, from any thread.
class LogCapture : public google::LogSink
{
public:
    LogCapture() { google::AddLogSink(this); }
    ~LogCapture() override { google::RemoveLogSink(this); }

    void send(google::LogSeverity severity, const char*, const char*, int, const google::LogMessageTime&,
        const char* message, size_t length) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        const char* level = severity == google::GLOG_INFO ? "I " : severity == google::GLOG_WARNING ? "W " : "E ";
        captured.append(QString::fromLatin1(level) + QString::fromUtf8(message, int(length)));
    }

    // "I text", "W text" or "E text", in order.
    QStringList lines() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return captured;
    }

    bool contains(const QString& line) const { return lines().contains(line); }

    // Whether any line holds the text anywhere.
    bool mentions(const QString& text) const
    {
        for (const QString& line : lines())
            if (line.contains(text))
                return true;
        return false;
    }

private:
    mutable std::mutex mutex;
    QStringList captured;
};
