#include "http_front.h"

#include "http_exchange.h"

#include <httplib.h>

#include <chrono>

namespace render_standin {

HttpFront::HttpFront()
{
    for (auto& server : _servers) {
        server = std::make_unique<httplib::Server>();
        // A port another server listens on must fail to bind, not be shared.
        server->set_socket_options([](socket_t sock) {
            const int yes = 1;
            setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
        });
        // Replies go out uncompressed, so that Content-Length is the length of
        // the body the client reads; only the served files answer byte ranges.
        server->set_pre_routing_handler([](const httplib::Request& request, httplib::Response&) {
            auto& mutableRequest = const_cast<httplib::Request&>(request);
            mutableRequest.headers.erase("Accept-Encoding");
            if (request.path.rfind("/update/", 0) != 0 && request.path.rfind("/files/", 0) != 0)
                HttpExchange::ignoreRanges(request);
            return httplib::Server::HandlerResponse::Unhandled;
        });
    }
}

HttpFront::~HttpFront()
{
    stop();
}

bool HttpFront::bind(Role role, const QString& host, int port, QString& error)
{
    const std::string address = host.toStdString();
    const int bound = port == 0 ? _servers[role]->bind_to_any_port(address)
                                : (_servers[role]->bind_to_port(address, port) ? port : -1);
    if (bound <= 0) {
        error = QStringLiteral("cannot listen on %1:%2").arg(host).arg(port);
        return false;
    }
    _ports[role] = bound;
    return true;
}

void HttpFront::start()
{
    for (int role = 0; role < RoleCount; ++role) {
        if (_ports[role] > 0 && !_threads[role].joinable())
            _threads[role] = std::thread([server = _servers[role].get()] { server->listen_after_bind(); });
    }
    // Serving means accepting: a stop that came before the loop began would
    // not reach it.
    for (int role = 0; role < RoleCount; ++role) {
        for (int wait = 0; wait < 500 && _threads[role].joinable() && !_servers[role]->is_running(); ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void HttpFront::stop()
{
    for (int role = 0; role < RoleCount; ++role) {
        if (_threads[role].joinable()) {
            _servers[role]->stop();
            _threads[role].join();
        }
    }
}

} // namespace render_standin
