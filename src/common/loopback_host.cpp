/*
 * Tells from a host's spelling whether it is this machine: one trailing dot is dropped, then the
 * rest is compared with localhost and the loopback ranges.
 */
#include "loopback_host.h"

#include "no_proxy_list.h"

#include <strings.h>

namespace {

bool isLocalhost(const std::string& name)
{
    return strcasecmp(name.c_str(), "localhost") == 0;
}

bool isLoopbackAddress(const std::string& name)
{
    static const NoProxyList loopback("127.0.0.0/8,::1,::ffff:127.0.0.0/104");
    return loopback.covers(name);
}

std::string withoutTrailingDot(std::string host)
{
    if (!host.empty() && host.back() == '.')
        host.pop_back();
    return host;
}

} // namespace

bool LoopbackHost::is(const std::string& host)
{
    const std::string name = withoutTrailingDot(host);
    return isLocalhost(name) || isLoopbackAddress(name);
}

std::string LoopbackHost::dottedAddresses(const std::string& host)
{
    if (host.empty() || host.back() != '.')
        return {};
    const std::string name = withoutTrailingDot(host);
    if (isLocalhost(name))
        return "127.0.0.1,[::1]";
    return isLoopbackAddress(name) ? name : std::string();
}
