#pragma once

#include "httplib_forward.h"

#include <functional>

namespace render_standin {

class FaultSwitches;
class FileShelf;
class RequestRecorder;

// The stand-in's own endpoints on the web host, for tests and scripts; they
// are not recorded:
//   GET /__record            the record as JSON lines; DELETE clears it
//   GET /__faults            the faults; POST merges a JSON object into them, PUT replaces them
//   PUT /__files/<path>      stores the body as <path> of the served files ("update/5.0.0.1/hot.updater.pkg")
//   POST /__script?version=<seconds>&file=<path>   offers a stored file as the plug-in script release
//   POST /__step             runs one step of the render simulation at once
class ControlRoutes
{
public:
    ControlRoutes(RequestRecorder& recorder, FaultSwitches& faults, FileShelf& shelf, std::function<void()> step);
    void install(httplib::Server& server);

private:
    void faults(const httplib::Request& request, httplib::Response& response);
    void storeFile(const httplib::Request& request, httplib::Response& response);
    void publishScript(const httplib::Request& request, httplib::Response& response);

    RequestRecorder& _recorder;
    FaultSwitches& _faults;
    FileShelf& _shelf;
    std::function<void()> _step;
};

} // namespace render_standin
