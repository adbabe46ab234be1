#pragma once

#include "httplib_forward.h"
#include "service_context.h"

#include <QString>

namespace render_standin {

class FileShelf;
class ObjectStorageClient;

// The web host's default port: the discovery document, the plug-in script
// update query, the update files, the pages the client links to and the
// images whose addresses the service hands out.
class WebSiteRoutes
{
public:
    WebSiteRoutes(ServiceContext& context, FileShelf& shelf, const ObjectStorageClient& storage);
    void install(httplib::Server& server);

private:
    void discovery(const httplib::Request& request, httplib::Response& response);
    void scriptQuery(const httplib::Request& request, httplib::Response& response);
    void servedFile(const httplib::Request& request, httplib::Response& response);
    void page(const httplib::Request& request, httplib::Response& response);
    void sourceDownload(const httplib::Request& request, httplib::Response& response);
    void image(const httplib::Request& request, httplib::Response& response);
    void preview(const httplib::Request& request, httplib::Response& response);

    bool admitted(const httplib::Request& request, httplib::Response& response);
    QString md5Text(const QByteArray& data) const;

    ServiceContext& _context;
    FileShelf& _shelf;
    const ObjectStorageClient& _storage;
};

} // namespace render_standin
