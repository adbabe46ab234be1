/*
 * Starts a render service inside the test process from a tuned configuration, then connects a
 * StubClient to the addresses the service reports once it runs.
 */
#include "standin_harness.h"

#include <gtest/gtest.h>
#include <httplib.h>

using render_standin::StandinConfig;

StandinHarness::StandinHarness(const std::function<void(StandinConfig&)>& tune)
{
    // Port 0 lets the system pick a free port, so the real numbers are known only after start()
    // and have to be read from addresses().
    _config.ports = { 0, 0, 0, 0, 0, 0 };
    _config.stepMs = 3600 * 1000; // tests move the simulation by hand unless they tune the pace
    _config.storage.verifyUpload = false;
    // Runs after the defaults above, so a test can override any of them.
    if (tune)
        tune(_config);
    _service = std::make_unique<render_standin::RenderService>(_config);
    QString error;
    if (!_service->start(error))
        ADD_FAILURE() << "stand-in did not start: " << error.toStdString();
    const auto& addresses = _service->addresses();
    _client = std::make_unique<StubClient>(
        addresses.target(addresses.business).toStdString(), addresses.target(addresses.file).toStdString());
}

StandinHarness::~StandinHarness()
{
    _service->stop();
}

std::unique_ptr<httplib::Client> StandinHarness::http(int port) const
{
    auto client = std::make_unique<httplib::Client>("127.0.0.1", port);
    client->set_read_timeout(10, 0);
    return client;
}

StandinHarness::Login StandinHarness::loginDefault()
{
    const render_standin::AccountConfig& account = _config.accounts.front();
    return login(account.phone.toStdString(), account.password.toStdString());
}
