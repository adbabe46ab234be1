/*
 * Binds seven JSON keys to the Uploader fields that the shared parser fills through pointers; the
 * key strings must match what the client sends.
 */
#include "args_decode.h"

#include "command_line.h"

bool decodeUploader(const std::string& json, Uploader* uploader, std::string* error)
{
    return CommandLine::parseFields(json,
        { { "oss_ak", &uploader->OssAk }, { "oss_sk", &uploader->OssSk }, { "oss_bucket", &uploader->OssBucket },
            { "oss_endpoint", &uploader->OssEndpoint }, { "oss_region", &uploader->OssRegion },
            { "oss_key", &uploader->OssKey }, { "local_filename", &uploader->LocalFilename } },
        error);
}
