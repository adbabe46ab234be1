#pragma once

#include "render_service.h"
#include "session.h"
#include "session_options.h"
#include "test_env.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

// A render service stand-in in the test's process on free loopback ports,
// the service configuration pointed at it, and a session with shortened
// waits and a clock the test moves.
class SessionWorld
{
public:
    using Tune = std::function<void(render_standin::StandinConfig&)>;

    explicit SessionWorld(const Tune& tune = {});
    ~SessionWorld();

    render_standin::RenderService& service() { return *standin; }
    const render_standin::StandinConfig& config() const { return standinConfig; }
    const render_standin::AccountConfig& account() const { return standinConfig.accounts.front(); }

    // Adjust before the first session() call.
    SessionOptions& options() { return sessionOptions; }
    Session& session();
    // A further session of its own (a second client).
    std::unique_ptr<Session> makeSession() const;

    bool loginDefault(QString* errorMsg = nullptr);
    // Opens a task through the upload configuration and reports its upload;
    // returns its id once the extra poll that the report posts has reached
    // the stand-in.
    QString submitTask(const QString& renderConfig = QString());
    // One step of the render simulation.
    void step();
    void advanceClock(qint64 seconds) { *clock += seconds; }

    // The stand-in's record of one method, in arrival order.
    QList<QJsonObject> recorded(const QString& method) const;
    QList<QJsonObject> recordedAll() const;
    void clearRecord();
    void setFaults(const QJsonObject& faults);
    // "<the web host's base>/service/addr.json".
    QString discoveryUrl() const;
    QString businessTarget() const;
    QString fileTarget() const;

    // A pool whose threads start jobs at once; shared by every world.
    static ThreadPool::Pool* pool();

private:
    render_standin::StandinConfig standinConfig;
    std::unique_ptr<render_standin::RenderService> standin;
    SessionOptions sessionOptions;
    std::shared_ptr<std::atomic<qint64>> clock;
    std::unique_ptr<Session> made;
};

// Points the service configuration at the given key's value for this process.
void setServiceConfig(const char* key, const QString& value);

using TestEnv::waitUntil;
