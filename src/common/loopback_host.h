#pragma once

#include <string>

// A host of this machine by its name or address alone: "localhost", a
// loopback address, an IPv4 one also mapped into IPv6 (::ffff:127.x.x.x),
// either name or IPv4 address with one trailing dot, which names the same
// host. No name is looked up. Plain C++, for the client and its transfer
// programs alike.
class LoopbackHost
{
public:
    LoopbackHost() = delete;

    // host as a URL holds it (an IPv6 address in brackets or without).
    static bool is(const std::string& host);

    // The addresses that a loopback host written with its trailing dot
    // ("127.0.0.1.", "localhost.") stands for, as libcurl's resolve list
    // takes them: the resolver knows neither spelling and would look the
    // name up in the DNS. Empty for every other host.
    static std::string dottedAddresses(const std::string& host);
};
