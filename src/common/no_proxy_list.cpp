#include "no_proxy_list.h"

#include <arpa/inet.h>
#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// An IPv4 or IPv6 address in network order; size 0: the text is none.
struct Address
{
    unsigned char bytes[16] = {};
    std::size_t size = 0;

    explicit Address(const std::string& text)
    {
        if (inet_pton(AF_INET, text.c_str(), bytes) == 1)
            size = 4;
        else if (inet_pton(AF_INET6, text.c_str(), bytes) == 1)
            size = 16;
    }

    // Whether the address lies in the range that keeps the first bits of
    // start; no bits (0) ask for start itself, as libcurl reads "/0".
    bool within(const Address& start, long bits) const
    {
        const long all = long(size) * 8;
        if (start.size != size || bits < 0 || bits > all)
            return false;
        if (bits == 0)
            bits = all;
        const std::size_t whole = std::size_t(bits / 8);
        const int rest = int(bits % 8);
        if (std::memcmp(bytes, start.bytes, whole) != 0)
            return false;
        return rest == 0 || ((bytes[whole] ^ start.bytes[whole]) & (0xff << (8 - rest)) & 0xff) == 0;
    }
};

// "10.0.0.0/8", "fd00::1": the range or the address an entry names.
bool inRange(const Address& address, const std::string& entry)
{
    const std::size_t slash = entry.find('/');
    const long bits = slash == std::string::npos ? 0 : std::strtol(entry.c_str() + slash + 1, nullptr, 10);
    return address.within(Address(entry.substr(0, slash)), bits);
}

// A name (its trailing dot gone) is covered by an entry that is the name or
// a domain above it; the entry's leading and trailing dot do not count.
bool nameCovered(const std::string& name, std::string entry)
{
    if (!entry.empty() && entry.back() == '.')
        entry.pop_back();
    if (!entry.empty() && entry.front() == '.')
        entry.erase(0, 1);
    if (entry.empty() || entry.size() > name.size())
        return false;
    const std::size_t from = name.size() - entry.size();
    return (from == 0 || name[from - 1] == '.') && strncasecmp(name.c_str() + from, entry.c_str(), entry.size()) == 0;
}

} // namespace

NoProxyList::NoProxyList(std::string list)
    : list(std::move(list))
{
}

bool NoProxyList::covers(const std::string& host) const
{
    if (host.empty() || list.empty())
        return false;
    if (list == "*")
        return true;
    std::string name = host;
    if (name.size() > 2 && name.front() == '[' && name.back() == ']')
        name = name.substr(1, name.size() - 2);
    const Address address(name);
    if (address.size == 0 && name.back() == '.')
        name.pop_back();
    for (std::size_t from = 0; from < list.size();) {
        const std::size_t end = std::min(list.find_first_of(", \t", from), list.size());
        const std::string entry = list.substr(from, end - from);
        from = end + 1;
        if (!entry.empty() && (address.size ? inRange(address, entry) : nameCovered(name, entry)))
            return true;
    }
    return false;
}
