#pragma once

#include "s3_test_server.h"

// s3rver (npm, pinned in the project's package.json) with its default key
// pair. It serves objects without a signature and does not check signatures.
class S3rverServer : public S3TestServer
{
public:
    S3rverServer();

    bool start(const QString& bucket) override;
};
