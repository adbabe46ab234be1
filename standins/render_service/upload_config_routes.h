#pragma once

#include "httplib_forward.h"
#include "service_context.h"

namespace render_standin {

// The web host's port of the upload-configuration fall-back and the preview
// information.
class UploadConfigRoutes
{
public:
    explicit UploadConfigRoutes(ServiceContext& context);
    void install(httplib::Server& server);

private:
    void uploadConfigure(const httplib::Request& request, httplib::Response& response);
    void previewUpload(const httplib::Request& request, httplib::Response& response);

    ServiceContext& _context;
};

} // namespace render_standin
