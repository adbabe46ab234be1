#pragma once

#include "public_addresses.h"
#include "standin_config.h"

#include <QJsonObject>
#include <QString>

#include <memory>

namespace render_standin {

class AccountRegistry;
class FaultSwitches;
class FileShelf;
class RenderSimulator;
class RequestRecorder;
class TaskBook;

// The whole stand-in of the render service: the business server and the file
// server over plaintext gRPC, the web host's four HTTP ports and the render
// simulation. Tests may run it in their own process; the program
// render_service_standin runs it alone.
class RenderService
{
public:
    explicit RenderService(const StandinConfig& config);
    ~RenderService();

    bool start(QString& error);
    void stop();

    const PublicAddresses& addresses() const;
    // {"host", "business", "file", "uploadConfig", "mail", "luckyDraw", "web"}: the ports listened on.
    QJsonObject readyDocument() const;

    RequestRecorder& recorder();
    FaultSwitches& faults();
    RenderSimulator& simulator();
    TaskBook& tasks();
    AccountRegistry& accounts();
    FileShelf& files();

private:
    struct Parts;
    std::unique_ptr<Parts> _parts;
};

} // namespace render_standin
