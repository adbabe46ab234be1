/*
 * Chooses the proxy for an address from three settings, read from the environment or from encoded
 * text. routeFor takes the URL apart with UrlParts, lets loopback and no_proxy hosts go direct,
 * and gives the setting for the URL's scheme to through, which brings it into one form with a
 * port. An empty Route means direct, and an address that cannot be read or used ends there too.
 * encoded and decoded reverse each other, which holds only while escaped and unescaped do.
 */
#include "proxy_settings.h"

#include "ascii_text.h"
#include "loopback_host.h"
#include "no_proxy_list.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <initializer_list>
#include <sstream>

namespace {

using AsciiText::lower;
using AsciiText::trimmed;

// The first of the variables that is set and not empty. libcurl reads the
// no_proxy list as it stands; a proxy's address is trimmed.
std::string firstSet(std::initializer_list<const char*> names, bool trim)
{
    for (const char* name : names) {
        const char* value = std::getenv(name);
        // An unset variable gives null, from which no std::string may be made. A proxy variable
        // that trims to nothing counts as unset, so the next name is tried.
        const std::string text = value ? (trim ? trimmed(value) : std::string(value)) : std::string();
        if (!text.empty())
            return text;
    }
    return {};
}

// The parts of an address that libcurl reads, the user and password decoded;
// ok false when it reads none.
struct UrlParts
{
    bool ok = false;
    std::string scheme;
    std::string host; // an IPv6 address in brackets
    std::string port; // empty: none named
    std::string user;
    std::string password;

    explicit UrlParts(const std::string& text)
    {
        CURLU* url = curl_url();
        // The flag lets libcurl parse schemes it has no transfer for, such as socks5; without it
        // those proxies would count as unreadable.
        ok = url && curl_url_set(url, CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK;
        if (ok) {
            scheme = part(url, CURLUPART_SCHEME, 0);
            host = part(url, CURLUPART_HOST, 0);
            port = part(url, CURLUPART_PORT, 0);
            user = part(url, CURLUPART_USER, CURLU_URLDECODE);
            password = part(url, CURLUPART_PASSWORD, CURLU_URLDECODE);
        }
        curl_url_cleanup(url);
    }

    static std::string part(CURLU* url, CURLUPart which, unsigned int flags)
    {
        char* value = nullptr;
        if (curl_url_get(url, which, &value, flags) != CURLUE_OK)
            return {};
        // libcurl allocates the string for the caller, so it is copied and then freed here.
        const std::string text = value;
        curl_free(value);
        return text;
    }
};

// The route through the proxy named by text, in the toolkit's reading: no
// scheme is http, the ports it took where none is named, a SOCKS 5 proxy
// given the names to look up.
ProxySettings::Route through(const std::string& text)
{
    if (text.empty())
        return ProxySettings::Route();
    const UrlParts address(text.find("://") == std::string::npos ? "http://" + text : text);
    const std::string scheme = lower(address.scheme);
    ProxySettings::Route route;
    if (!address.ok || address.host.empty())
        return route;
    if (scheme == "http")
        route.proxy = "http://" + lower(address.host) + ":" + (address.port.empty() ? "8080" : address.port);
    else if (scheme == "socks5" || scheme == "socks5h")
        route.proxy = "socks5h://" + lower(address.host) + ":" + (address.port.empty() ? "1080" : address.port);
    else
        return route;
    route.user = address.user;
    route.password = address.password;
    return route;
}

std::string escaped(const std::string& value)
{
    // The backslash is doubled too, or a value holding a backslash and an n would come back as a
    // line break.
    std::string text;
    for (const char c : value)
        text += c == '\\' ? "\\\\" : c == '\n' ? "\\n" : std::string(1, c);
    return text;
}

std::string unescaped(const std::string& text)
{
    std::string value;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Pairs are taken from left to right: two backslashes and an n give one backslash and an
        // n. A single backslash at the end stands for itself.
        if (text[i] == '\\' && i + 1 < text.size())
            value += text[++i] == 'n' ? '\n' : text[i];
        else
            value += text[i];
    }
    return value;
}

} // namespace

ProxySettings ProxySettings::fromEnvironment()
{
    ProxySettings settings;
    settings.httpProxy = firstSet({ "http_proxy" }, true);
    settings.httpsProxy = firstSet({ "https_proxy", "HTTPS_PROXY", "http_proxy" }, true);
    settings.noProxy = firstSet({ "no_proxy", "NO_PROXY" }, false);
    return settings;
}

std::string ProxySettings::encoded() const
{
    return "http_proxy=" + escaped(httpProxy) + "\nhttps_proxy=" + escaped(httpsProxy)
        + "\nno_proxy=" + escaped(noProxy);
}

ProxySettings ProxySettings::decoded(const std::string& text)
{
    ProxySettings settings;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t equals = line.find('=');
        const std::string name = line.substr(0, equals);
        // Split at the first equals sign, so a value may hold more of them. Without one the value
        // is empty: npos + 1 is 0, and substr would return the whole line.
        const std::string value = equals == std::string::npos ? std::string() : unescaped(line.substr(equals + 1));
        if (name == "http_proxy")
            settings.httpProxy = value;
        else if (name == "https_proxy")
            settings.httpsProxy = value;
        else if (name == "no_proxy")
            settings.noProxy = value;
    }
    return settings;
}

ProxySettings::Route ProxySettings::routeFor(const std::string& url) const
{
    const UrlParts address(url);
    if (!address.ok || LoopbackHost::is(address.host) || NoProxyList(noProxy).covers(address.host))
        return Route();
    return through(lower(address.scheme) == "https" ? httpsProxy : httpProxy);
}
