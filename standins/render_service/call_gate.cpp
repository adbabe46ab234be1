/*
 * Decides what an incoming call meets. The counted faults are tried in the order hang, failure,
 * drop, and a refusal applies only if none of them does. The call is then recorded with its fault,
 * delayed if a stall is set, and the verdict goes back to the caller to act on.
 */
#include "call_gate.h"

#include "fault_switches.h"
#include "request_recorder.h"

#include <chrono>
#include <thread>

namespace render_standin {

CallGate::CallGate(RequestRecorder& recorder, FaultSwitches& faults)
    : _recorder(recorder)
    , _faults(faults)
{
}

GateVerdict CallGate::enter(const QString& channel, const QString& method, const QJsonObject& fields)
{
    GateVerdict verdict;
    QString fault;
    // Each call meets one fault and uses up only that one's count.
    if (channel == QLatin1String("grpc") && _faults.takeHang(method)) {
        verdict.kind = GateVerdict::Hang;
        fault = "hang";
    } else if (_faults.takeFailure(method)) {
        verdict.kind = GateVerdict::Fail;
        fault = "fail";
    } else if (_faults.takeDrop(method)) {
        verdict.kind = GateVerdict::Drop;
        fault = "drop";
    } else {
        verdict.refusal = _faults.refusal(method);
        if (!verdict.refusal.isEmpty()) {
            verdict.kind = GateVerdict::Refuse;
            fault = "refuse";
        }
    }
    // Recording before the stall makes a call show up in the record while it is still waiting.
    _recorder.record(channel, method, fields, fault);

    const int stall = _faults.stallMs(method);
    if (stall > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(stall));
    return verdict;
}

} // namespace render_standin
