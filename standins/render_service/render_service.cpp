/*
 * Builds all parts of the service, opens its ports and shuts it down again. The constructor only
 * wires the parts together; start() binds the HTTP ports, starts the two gRPC servers, installs
 * the routes and then lets the HTTP front and the simulator run. The gRPC services and most of the
 * routes work on the same accounts, tasks and uploads through one ServiceContext. stop() ends the
 * simulator first and the servers after it, and the destructor calls it too.
 */
#include "render_service.h"

#include "account_registry.h"
#include "business_service_impl.h"
#include "call_gate.h"
#include "change_clock.h"
#include "account_routes.h"
#include "control_routes.h"
#include "fault_switches.h"
#include "file_load_balance_service_impl.h"
#include "file_service_impl.h"
#include "file_shelf.h"
#include "http_front.h"
#include "lucky_draw_routes.h"
#include "mail_routes.h"
#include "object_storage_client.h"
#include "promo_routes.h"
#include "render_simulator.h"
#include "request_recorder.h"
#include "result_archive_maker.h"
#include "service_context.h"
#include "snapshot_builder.h"
#include "task_book.h"
#include "upload_config_routes.h"
#include "upload_desk.h"
#include "web_site_routes.h"

#include <grpcpp/grpcpp.h>

#include <chrono>

namespace render_standin {

// Holds every part by value, with the parts referring to one another. Members are constructed in
// the order of their declaration, whatever the initializer list says, so a part must be declared
// after those its constructor uses. Destruction runs backwards: the servers and the HTTP front go
// before the routes and services they call, and those before the accounts and tasks.
struct RenderService::Parts
{
    explicit Parts(const StandinConfig& settings)
        : config(settings)
        , recorder(settings.recordFile)
        , gate(recorder, faults)
        , accounts(settings.accounts, clock)
        , tasks(clock)
        , storage(settings.storage)
        , archiver(settings.archiver, settings.extraResultFiles, settings.extraResultBytes)
        , shelf(settings.filesDir)
        , snapshots(accounts, tasks, clock, addresses)
        , uploads(config, accounts, tasks, storage)
        , context { config, addresses, gate, accounts, tasks, snapshots, uploads }
        , simulator(config, tasks, accounts, storage, archiver)
        , business(context)
        , fileService(context)
        , balancer(context)
        , uploadConfigRoutes(context)
        , mailRoutes(context)
        , luckyDrawRoutes(context)
        , webSiteRoutes(context, shelf, storage)
        , promoRoutes(context)
        , controlRoutes(recorder, faults, shelf, [this] { simulator.step(); })
        , accountRoutes(accounts)
    {
        // Faults and earlier tasks from the configuration are in place before start() can open a
        // port.
        faults.replace(settings.faults);
        for (const AccountConfig& account : settings.accounts)
            tasks.addHistory(account.userId, account.completedTasks);
        // JSON numbers are doubles, hence the conversion. A missing version reads as 0 and leaves
        // the shelf without a configured script.
        const qint64 scriptVersion = qint64(settings.script.value("version").toDouble());
        if (scriptVersion > 0)
            shelf.setScript({ scriptVersion, settings.script.value("file").toString() });
    }

    // The service's own copy of the settings; the context and the simulator refer to it, not to
    // the caller's object.
    StandinConfig config;
    ChangeClock clock;
    PublicAddresses addresses;
    RequestRecorder recorder;
    FaultSwitches faults;
    CallGate gate;
    AccountRegistry accounts;
    TaskBook tasks;
    ObjectStorageClient storage;
    ResultArchiveMaker archiver;
    FileShelf shelf;
    SnapshotBuilder snapshots;
    UploadDesk uploads;
    // Holds references only, so everything it names has to be declared above it.
    ServiceContext context;
    RenderSimulator simulator;
    BusinessServiceImpl business;
    FileServiceImpl fileService;
    FileLoadBalanceServiceImpl balancer;
    UploadConfigRoutes uploadConfigRoutes;
    MailRoutes mailRoutes;
    LuckyDrawRoutes luckyDrawRoutes;
    WebSiteRoutes webSiteRoutes;
    PromoRoutes promoRoutes;
    ControlRoutes controlRoutes;
    AccountRoutes accountRoutes;
    // Declared after the routes so that it is destroyed before them, as their handlers point back
    // at them.
    HttpFront http;
    std::unique_ptr<grpc::Server> businessServer;
    std::unique_ptr<grpc::Server> fileServer;
};

namespace {

// Starts one plaintext gRPC server for the given services and returns null with error filled when
// that fails. The services are not owned by the server and must outlive it.
std::unique_ptr<grpc::Server> startGrpc(
    const QString& host, int port, std::initializer_list<grpc::Service*> services, int& selected, QString& error)
{
    // An IPv6 host needs brackets to keep its colons apart from the port: "::1" and 5000 give
    // "[::1]:5000".
    const QString address = (host.contains(':') ? '[' + host + ']' : host) + ':' + QString::number(port);
    grpc::ServerBuilder builder;
    // A port another server listens on must fail to bind, not be shared.
    builder.AddChannelArgument(GRPC_ARG_ALLOW_REUSEPORT, 0);
    // selected is filled in during BuildAndStart(), not here. With port 0 it receives the port the
    // system picked.
    builder.AddListeningPort(address.toStdString(), grpc::InsecureServerCredentials(), &selected);
    for (grpc::Service* service : services)
        builder.RegisterService(service);
    std::unique_ptr<grpc::Server> server = builder.BuildAndStart();
    // gRPC reports a failed bind by leaving the selected port at 0, so both results are checked.
    if (!server || selected == 0) {
        error = "cannot serve gRPC on " + address;
        return nullptr;
    }
    return server;
}

} // namespace

RenderService::RenderService(const StandinConfig& config)
    : _parts(std::make_unique<Parts>(config))
{
}

RenderService::~RenderService()
{
    stop();
}

// Stops at the first failure with the reason in error. Whatever was opened before stays open until
// stop() or the destructor; a business server already running, for example, is shut down there.
bool RenderService::start(QString& error)
{
    Parts& p = *_parts;
    const QString host = p.config.host;
    const PortConfig& ports = p.config.ports;
    if (!p.http.bind(HttpFront::UploadConfig, host, ports.uploadConfig, error)
        || !p.http.bind(HttpFront::Mail, host, ports.mail, error)
        || !p.http.bind(HttpFront::LuckyDraw, host, ports.luckyDraw, error)
        || !p.http.bind(HttpFront::Web, host, ports.web, error))
        return false;

    // The addresses handed out are complete before any request is served.
    p.addresses.host = p.config.advertisedHost();
    // Read back from the front, not from the configuration, so that the port really bound is the
    // one handed out.
    p.addresses.uploadConfig = p.http.port(HttpFront::UploadConfig);
    p.addresses.mail = p.http.port(HttpFront::Mail);
    p.addresses.luckyDraw = p.http.port(HttpFront::LuckyDraw);
    p.addresses.web = p.http.port(HttpFront::Web);
    p.businessServer = startGrpc(host, ports.business, { &p.business }, p.addresses.business, error);
    if (!p.businessServer)
        return false;
    // The file service and the load balancer share one port.
    p.fileServer = startGrpc(host, ports.file, { &p.fileService, &p.balancer }, p.addresses.file, error);
    if (!p.fileServer)
        return false;

    // Routes go in before http.start(), so that no request meets a server without its handlers.
    // Four groups of routes share the web port.
    p.uploadConfigRoutes.install(p.http.server(HttpFront::UploadConfig));
    p.mailRoutes.install(p.http.server(HttpFront::Mail));
    p.luckyDrawRoutes.install(p.http.server(HttpFront::LuckyDraw));
    p.webSiteRoutes.install(p.http.server(HttpFront::Web));
    p.promoRoutes.install(p.http.server(HttpFront::Web));
    p.controlRoutes.install(p.http.server(HttpFront::Web));
    p.accountRoutes.install(p.http.server(HttpFront::Web));
    p.http.start();
    p.simulator.start();
    return true;
}

// May be called repeatedly or after a failed start: servers that are not there are skipped. The
// simulator goes first, which ends the timed steps; the control routes can still ask for one until
// the HTTP front has stopped.
void RenderService::stop()
{
    Parts& p = *_parts;
    p.simulator.stop();
    p.http.stop();
    // One point in time for both servers, so together they get about a second, not one each. Calls
    // still running at the deadline are cancelled.
    const auto deadline = std::chrono::system_clock::now() + std::chrono::seconds(1);
    // Pointers, because an initializer list would have to copy the unique_ptrs themselves.
    for (std::unique_ptr<grpc::Server>* server : { &p.businessServer, &p.fileServer }) {
        if (*server) {
            (*server)->Shutdown(deadline);
            server->reset();
        }
    }
}

const PublicAddresses& RenderService::addresses() const
{
    return _parts->addresses;
}

// Before start() the host is empty and the ports are 0, so the document is only useful once
// start() has returned true.
QJsonObject RenderService::readyDocument() const
{
    const PublicAddresses& a = _parts->addresses;
    return { { "host", a.host }, { "business", a.business }, { "file", a.file }, { "uploadConfig", a.uploadConfig },
        { "mail", a.mail }, { "luckyDraw", a.luckyDraw }, { "web", a.web } };
}

RequestRecorder& RenderService::recorder()
{
    return _parts->recorder;
}

FaultSwitches& RenderService::faults()
{
    return _parts->faults;
}

RenderSimulator& RenderService::simulator()
{
    return _parts->simulator;
}

TaskBook& RenderService::tasks()
{
    return _parts->tasks;
}

AccountRegistry& RenderService::accounts()
{
    return _parts->accounts;
}

FileShelf& RenderService::files()
{
    return _parts->shelf;
}

} // namespace render_standin
