#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// A real S3 test server (the npm package s3rver) on a free loopback port,
// serving the given buckets from a folder of its own; ended with the object.
class S3rverProcess
{
public:
    S3rverProcess() = default;
    ~S3rverProcess();

    bool start(const QString& folder, const QStringList& buckets, QString& error);
    int port() const { return _port; }
    QString endpoint() const { return "http://127.0.0.1:" + QString::number(_port); }

private:
    QProcess _process;
    int _port = 0;
};
