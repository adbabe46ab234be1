#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

// A static file server on 127.0.0.1 behind a line of a given speed: the
// answers' bodies share that pace, each connection on a thread of its own,
// so several fetches run at once as over a real line. Files are served
// as a static server serves them, with an entity tag and a date, and a
// request whose If-None-Match or If-Modified-Since shows a current copy gets
// 304 without a body. Files are read as they are sent, never held whole.
class PacedHttpServer
{
public:
    explicit PacedHttpServer(qint64 bytesPerSecond);
    ~PacedHttpServer();
    PacedHttpServer(const PacedHttpServer&) = delete;
    PacedHttpServer& operator=(const PacedHttpServer&) = delete;

    // What the answers of a file carry for a conditional request later.
    enum class Validators {
        None, // as a server that gives none, and answers every request whole
        TagAndDate, // an entity tag and a date
        DateOnly, // a date alone, as many static servers send
    };
    // Serves the file at path.
    void serve(const QByteArray& path, const QString& file, Validators validators = Validators::TagAndDate);
    QString url(const QByteArray& path) const;

    // Body bytes sent so far, over all answers.
    qint64 bodyBytes() const { return sentBytes.load(); }
    // Answers of 304 so far.
    int notModified() const { return unchanged.load(); }
    // The head of every request so far, in arrival order.
    QList<QByteArray> requests() const;

private:
    struct Served
    {
        QString file;
        Validators validators;
    };
    void answer(int client);
    bool sendPaced(int client, const QString& file);

    const qint64 rate;
    mutable std::mutex mutex;
    QHash<QByteArray, Served> files;
    QList<QByteArray> received;
    int listener = -1;
    quint16 port = 0;
    std::atomic<bool> stopping { false };
    std::atomic<qint64> sentBytes { 0 };
    std::atomic<int> unchanged { 0 };
    std::chrono::steady_clock::time_point lineFree; // when the line is next free
    std::thread thread;
};
