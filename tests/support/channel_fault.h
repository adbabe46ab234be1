#pragma once

#include "platform/peer_owner.h"

// The kernel's socket-diagnostics channel failing in one way for the scope
// of one case; working again afterwards.
class ChannelFaultForTest
{
public:
    explicit ChannelFaultForTest(PeerOwner::ChannelFault fault) { PeerOwner::setChannelFault(fault); }
    ~ChannelFaultForTest() { PeerOwner::setChannelFault(PeerOwner::ChannelFault::None); }
    ChannelFaultForTest(const ChannelFaultForTest&) = delete;
    ChannelFaultForTest& operator=(const ChannelFaultForTest&) = delete;
};

// The ways the channel fails where it is withheld.
inline const struct
{
    const char* name;
    PeerOwner::ChannelFault fault;
} kChannelFaults[] = {
    { "channel cannot be opened", PeerOwner::ChannelFault::CannotOpen },
    { "channel answers an error", PeerOwner::ChannelFault::ErrorAnswer },
    { "channel finds no socket", PeerOwner::ChannelFault::NothingFound },
};
