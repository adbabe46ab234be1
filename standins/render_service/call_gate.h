#pragma once

#include <QJsonObject>
#include <QString>

namespace render_standin {

class FaultSwitches;
class RequestRecorder;

// What a request meets on its way in: it is recorded, stalled when asked, and
// then either served or turned into the fault that is switched on for it. A
// hang is given to gRPC calls only.
struct GateVerdict
{
    enum Kind { Serve, Fail, Drop, Refuse, Hang };
    Kind kind = Serve;
    QString refusal; // the message of a refusal
};

class CallGate
{
public:
    CallGate(RequestRecorder& recorder, FaultSwitches& faults);

    GateVerdict enter(const QString& channel, const QString& method, const QJsonObject& fields);
    RequestRecorder& recorder() { return _recorder; }
    FaultSwitches& faults() { return _faults; }

private:
    RequestRecorder& _recorder;
    FaultSwitches& _faults;
};

} // namespace render_standin
