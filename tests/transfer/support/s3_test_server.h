#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <optional>

// A real S3-compatible server for tests, run as a child process on 127.0.0.1
// with a free port and its data in the test's sandbox. Objects are addressed
// by path: endpoint()/bucket/key.
class S3TestServer
{
public:
    virtual ~S3TestServer();

    // Starts the server with one empty bucket; false (with the reason in
    // errorText()) when it could not be started.
    virtual bool start(const QString& bucket) = 0;
    void stop();

    QString endpoint() const { return QStringLiteral("http://127.0.0.1:%1").arg(serverPort); }
    quint16 port() const { return serverPort; }
    QString bucket() const { return bucketName; }
    QString accessKey() const { return keyId; }
    QString secretKey() const { return secret; }
    QString region() const { return QStringLiteral("us-east-1"); }
    QString errorText() const { return error; }

    // The plain address of an object (for servers that serve objects without
    // a signature).
    QString objectUrl(const QString& key) const;

    // Signed requests with the server's key pair.
    std::optional<QByteArray> readObject(const QString& key) const;
    bool putObject(const QString& key, const QByteArray& data) const;
    // Upload ids of the bucket's unfinished multipart uploads; nothing when
    // the server cannot list them.
    std::optional<QStringList> pendingUploads() const;

    struct Answer
    {
        long status = 0;
        QByteArray body;
    };
    // One request signed for service ("s3", "iam") with the given key pair.
    Answer request(const QByteArray& method, const QString& url, const QByteArray& body = QByteArray(),
        const QByteArray& contentType = QByteArray(), const QString& service = QStringLiteral("s3")) const;

protected:
    // Starts program with arguments, its output going to a log file in the
    // sandbox, and waits until a line of the log matches listening; the port
    // is its first capture.
    bool launch(const QString& program, const QStringList& arguments, const QString& listening,
        const QProcessEnvironment& environment);

    QString bucketName;
    QString keyId;
    QString secret;
    QString error;
    quint16 serverPort = 0;
    QString dataDir;

private:
    QProcess process;
};
