#pragma once

#include <QStringList>
#include <QtGlobal>

#include <chrono>
#include <vector>

// Closed connections that the kernel keeps in TIME_WAIT, as any local user
// can make tens of thousands of them in a few seconds: loopback connections
// made and closed in pairs, the accepting end closing first, so that the
// remains stay on listening ports of this object's own and take no ephemeral
// port from anybody. They are destroyed with the object where the kernel lets
// us (ss -K, as root); otherwise the kernel drops them after a minute.
class TimeWaitSockets
{
public:
    // Makes up to count of them; stops early when a call fails or deadline
    // has passed.
    TimeWaitSockets(int count, std::chrono::milliseconds deadline);
    ~TimeWaitSockets();
    TimeWaitSockets(const TimeWaitSockets&) = delete;
    TimeWaitSockets& operator=(const TimeWaitSockets&) = delete;

    // How many of them the kernel holds now.
    int count() const;

private:
    // ss's filter for them: TIME_WAIT on our listening ports.
    QStringList filter() const;

    std::vector<int> listeners;
    std::vector<quint16> ports;
};
