/*
 * Keeps the switched-on faults as one JSON object behind a mutex, so what toJson returns is the
 * live state, with counts already used up. The take methods read and lower a count under one lock,
 * while the others only read. replace and merge also raise a change counter and wake the waiters,
 * which is how hung calls held in hold are let go.
 */
#include "fault_switches.h"

#include <chrono>

namespace render_standin {

void FaultSwitches::replace(const QJsonObject& faults)
{
    std::lock_guard<std::mutex> lock(_mutex);
    _faults = faults;
    ++_changes;
    _changed.notify_all();
}

void FaultSwitches::merge(const QJsonObject& faults)
{
    std::lock_guard<std::mutex> lock(_mutex);
    for (auto it = faults.begin(); it != faults.end(); ++it) {
        // Groups merge one level deep: {"fail": {"a": 1}} merged with {"fail": {"b": 2}} keeps
        // both methods. Anything else overwrites the old value.
        if (it.value().isObject() && _faults.value(it.key()).isObject()) {
            QJsonObject group = _faults.value(it.key()).toObject();
            const QJsonObject update = it.value().toObject();
            for (auto entry = update.begin(); entry != update.end(); ++entry)
                group.insert(entry.key(), entry.value());
            _faults.insert(it.key(), group);
        } else {
            _faults.insert(it.key(), it.value());
        }
    }
    ++_changes;
    _changed.notify_all();
}

QJsonObject FaultSwitches::toJson() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _faults;
}

QString FaultSwitches::refusal(const QString& method) const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _faults.value("refuse").toObject().value(method).toString();
}

bool FaultSwitches::takeFailure(const QString& method)
{
    return takeCount("fail", method);
}

bool FaultSwitches::takeDrop(const QString& method)
{
    return takeCount("drop", method);
}

bool FaultSwitches::takeCount(const char* group, const QString& method)
{
    // One lock covers the read and the decrement, so two calls can't both take the last count. A
    // count of 2 hits two calls and then stays at 0; a negative count is never lowered and hits
    // every call. _changes is left alone, so using up a count frees no hung call.
    std::lock_guard<std::mutex> lock(_mutex);
    QJsonObject counts = _faults.value(group).toObject();
    const int left = counts.value(method).toInt(0);
    if (left == 0)
        return false;
    if (left > 0) {
        counts.insert(method, left - 1);
        _faults.insert(group, counts);
    }
    return true;
}

int FaultSwitches::stallMs(const QString& method) const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _faults.value("stall").toObject().value(method).toInt(0);
}

bool FaultSwitches::takeHang(const QString& method)
{
    return takeCount("hang", method);
}

void FaultSwitches::hold(const std::function<bool()>& gaveUp)
{
    std::unique_lock<std::mutex> lock(_mutex);
    const quint64 started = _changes;
    // The counter, not the wake-up, decides, since a wait may also end by timeout or spuriously.
    // The timeout is needed because nothing signals when a caller gives up. gaveUp runs with the
    // mutex held, so it must not call back into this object.
    while (_changes == started && !gaveUp())
        _changed.wait_for(lock, std::chrono::milliseconds(10));
}

int FaultSwitches::takePollCode()
{
    std::lock_guard<std::mutex> lock(_mutex);
    const int code = _faults.value("pollCode").toInt(0);
    if (code == 0)
        return 0;
    const int after = _faults.value("pollCodeAfter").toInt(0);
    // With pollCodeAfter 2, two polls get 0 and the third gets the code, as do later ones until
    // the faults change.
    if (after > 0) {
        _faults.insert("pollCodeAfter", after - 1);
        return 0;
    }
    return code;
}

bool FaultSwitches::wrongMd5() const
{
    return flag("wrongMd5");
}

bool FaultSwitches::emptyKey() const
{
    return flag("emptyKey");
}

bool FaultSwitches::noticesCodeZero() const
{
    return flag("noticesCodeZero");
}

QString FaultSwitches::previewUrl() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _faults.value("previewUrl").toString();
}

QString FaultSwitches::progressUrl() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _faults.value("progressUrl").toString();
}

bool FaultSwitches::flag(const char* name) const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _faults.value(name).toBool(false);
}

} // namespace render_standin
