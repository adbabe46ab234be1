#pragma once

#include "s3_test_server.h"

// The moto server of the machine's Python, with signature checks on: the
// first requests (an IAM user with an s3:* policy, its access key and the
// bucket) go unchecked, every later one must carry a valid AWS Signature V4
// of that key. It also enforces S3's 5 MiB minimum part size.
class MotoServer : public S3TestServer
{
public:
    bool start(const QString& bucket) override;
    // Whether the machine's Python has moto (pip's; Debian 12 packages
    // none, so the set-up cannot install it).
    static bool installed();

private:
    bool setUp(const QString& bucket);
};
