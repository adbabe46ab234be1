#pragma once

#include <string>

// The hosts a no_proxy list names, read as libcurl reads it, so that the
// client and its transfer programs read one list one way. Entries are
// separated by commas or blanks; "*" as the whole list covers every host.
// A name covers itself and the names under it, case and a trailing dot
// aside: "vtl.test" and ".vtl.test" both cover "a.vtl.test", never
// "avtl.test" or "vtl.test:443" (an entry holds no port). An address (IPv6
// without brackets) covers that address, and with "/bits" the range it
// begins: "10.0.0.0/8", "fd00::/8". An address is never matched as a name.
class NoProxyList
{
public:
    explicit NoProxyList(std::string list);

    // host as a URL holds it: a name, an IPv4 address, an IPv6 address in
    // brackets or without.
    bool covers(const std::string& host) const;

private:
    const std::string list;
};
