/*
 * Runs the project's npm-installed s3rver as a child process, with a fixed key pair and a fresh
 * data directory. The bucket is created by a command-line option, and port 0 lets launch() read
 * the real port from the log.
 */
#include "s3rver_server.h"

#include "test_env.h"

#include <QFileInfo>

S3rverServer::S3rverServer()
{
    keyId = QStringLiteral("S3RVER");
    secret = QStringLiteral("S3RVER");
}

bool S3rverServer::start(const QString& bucket)
{
    bucketName = bucket;
    const QString program = TestEnv::sourceDir() + "/node_modules/.bin/s3rver";
    if (!QFileInfo::exists(program)) {
        error = program + " is missing; run scripts/setup-deps.sh";
        return false;
    }
    const QString directory = TestEnv::freshDir("s3rver");
    return launch(program,
        { "-a", "127.0.0.1", "-p", "0", "-d", directory, "--configure-bucket", bucket, "--no-vhost-buckets" },
        QStringLiteral("listening on 127\\.0\\.0\\.1:(\\d+)"), QProcessEnvironment::systemEnvironment());
}
