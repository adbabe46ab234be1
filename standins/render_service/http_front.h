#pragma once

#include <QString>

#include <array>
#include <memory>
#include <thread>

namespace httplib {
class Server;
}

namespace render_standin {

// The web host's four HTTP servers, one per port, each on its own thread.
class HttpFront
{
public:
    enum Role { UploadConfig, Mail, LuckyDraw, Web, RoleCount };

    HttpFront();
    ~HttpFront();

    httplib::Server& server(Role role) { return *_servers[role]; }
    // Port 0 takes a free port; port() then tells which.
    bool bind(Role role, const QString& host, int port, QString& error);
    int port(Role role) const { return _ports[role]; }
    void start();
    void stop();

private:
    std::array<std::unique_ptr<httplib::Server>, RoleCount> _servers;
    std::array<int, RoleCount> _ports {};
    std::array<std::thread, RoleCount> _threads;
};

} // namespace render_standin
