// The one reading of the proxy settings: no_proxy as libcurl reads it (asked
// of libcurl itself where it keeps to its own documentation), the local
// hosts, and the settings as a transfer program is handed them.
#include "loopback_host.h"
#include "no_proxy_list.h"
#include "proxy_settings.h"

#include <curl/curl.h>
#include <netinet/in.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <memory>
#include <string>

namespace {

constexpr char kProxyAddress[] = "192.0.2.7";

// Where libcurl opened its first connection: the proxy's address or the
// host's (which every host is led to).
curl_socket_t recordAddress(void* seen, curlsocktype, curl_sockaddr* address)
{
    char text[INET6_ADDRSTRLEN] = {};
    if (address->family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(&address->addr)->sin_addr, text, sizeof(text));
    *static_cast<std::string*>(seen) = text;
    return CURL_SOCKET_BAD;
}

// Whether libcurl, given list as its no_proxy, goes to host straight; no
// name is looked up and no connection made.
bool libcurlGoesDirect(const std::string& host, const std::string& list)
{
    const std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    curl_slist* connectTo = curl_slist_append(nullptr, "::192.0.2.1:9");
    std::string seen;
    curl_easy_setopt(curl.get(), CURLOPT_URL, ("http://" + host + ":9/").c_str());
    curl_easy_setopt(curl.get(), CURLOPT_PROXY, (std::string("http://") + kProxyAddress + ":9").c_str());
    curl_easy_setopt(curl.get(), CURLOPT_NOPROXY, list.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_CONNECT_TO, connectTo);
    curl_easy_setopt(curl.get(), CURLOPT_OPENSOCKETFUNCTION, &recordAddress);
    curl_easy_setopt(curl.get(), CURLOPT_OPENSOCKETDATA, &seen);
    curl_easy_perform(curl.get());
    curl_slist_free_all(connectTo);
    EXPECT_FALSE(seen.empty()) << "libcurl opened no connection";
    return seen != kProxyAddress;
}

} // namespace

TEST(NoProxyList, ReadsTheListAsLibcurlDoes)
{
    const struct
    {
        const char* host;
        const char* list;
        bool covered;
        bool asLibcurl = true; // false: libcurl 7.88.1 departs from its documentation here
    } cases[] = {
        { "a.vtl.test", "vtl.test", true },
        { "a.vtl.test", ".vtl.test", true },
        { "vtl.test", ".vtl.test", true },
        { "avtl.test", "vtl.test", false },
        { "A.VTL.Test", "vtl.TEST", true },
        { "a.vtl.test.", "vtl.test", true },
        { "a.vtl.test", "vtl.test.", true },
        { "a.vtl.test", "vtl.test:80", false },
        { "a.vtl.test", "*.vtl.test", false },
        { "a.vtl.test", "*", true },
        { "a.vtl.test", "other.test,*", false },
        { "a.vtl.test", ",, other.test\tvtl.test ,", true },
        { "10.1.2.3", "10.0.0.0/8", true },
        { "11.1.2.3", "10.0.0.0/8", false },
        { "10.1.2.3", "10.0.0.0/15", true },
        { "10.2.2.3", "10.0.0.0/15", false },
        { "10.1.2.3", "10.1.2.3", true },
        { "10.1.2.3", "10.0.0.0", false },
        { "10.1.2.3", "10.0.0.0/0", false },
        { "10.1.2.3", "10.0.0.0/33", false },
        { "10.1.2.3", "1.2.3", false },
        { "10.1.2.3", "10.1.2.3:80", false },
        { "[fd00::1]", "fd00::1", true },
        { "[fd00::1]", "fe00::/8", false },
        { "[fd00::1]", "fd00::/8", true, false },
        { "[fd12:3456::1]", "fd12:3400::/23", true, false },
        { "[fd12:3656::1]", "fd12:3400::/23", false },
        { "[fd00::1]", "fd00:0::1", true, false },
        { "[fd00::1]", "10.0.0.0/8", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.host) + " in \"" + c.list + "\"");
        EXPECT_EQ(NoProxyList(c.list).covers(c.host), c.covered);
        if (c.asLibcurl) {
            EXPECT_EQ(libcurlGoesDirect(c.host, c.list), c.covered) << "libcurl reads it otherwise";
        }
    }
}

// "localhost" and loopback addresses go straight, as the URL names them
// (with one trailing dot, an IPv4 one also mapped into IPv6); every other
// name takes the proxy, one that begins with "localhost." too.
TEST(ProxySettings, OnlyLocalhostAndLoopbackAddressesAreLocal)
{
    ProxySettings settings;
    settings.httpProxy = "proxy.vtl.test:3128";
    const struct
    {
        const char* url;
        bool direct;
    } cases[] = {
        { "http://localhost:8080/", true },
        { "http://LocalHost./", true },
        { "http://127.0.0.1/", true },
        { "http://127.8.9.10/", true },
        { "http://[::1]:8080/", true },
        { "http://127.0.0.1./", true },
        { "http://127.8.9.10.:8080/", true },
        { "http://[::ffff:127.0.0.1]/", true },
        { "http://[::FFFF:7f08:90a]:8080/", true },
        { "http://localhost../", false },
        { "http://127.0.0.1../", false },
        { "http://[::ffff:128.0.0.1]/", false },
        { "http://[::127.0.0.1]/", false },
        { "http://[64:ff9b::127.0.0.1]/", false },
        { "http://localhost.pictures.invalid/", false },
        { "http://localhost.vtl.test./", false },
        // A name that merely begins with a loopback address or "localhost".
        { "http://127.0.0.1.evil/", false },
        { "http://127.0.0.1.evil./", false },
        { "http://127.0.0.1.evil:8080/", false },
        { "http://127.0.0.1.1/", false },
        { "http://localhost.evil/", false },
        { "http://localhost.evil./", false },
        { "http://a.localhost/", false },
        { "http://128.0.0.1/", false },
        { "http://[::2]/", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(settings.routeFor(c.url).direct(), c.direct);
    }
    EXPECT_EQ(settings.routeFor("http://a.vtl.test/").proxy, "http://proxy.vtl.test:3128");
}

// A loopback host written with its trailing dot is reached at its own
// addresses, which the resolver would not give for that spelling; every
// other host is looked up as usual.
TEST(LoopbackHost, OnlyALoopbackHostWithItsTrailingDotHasAddressesOfItsOwn)
{
    const struct
    {
        const char* host;
        const char* addresses;
    } cases[] = {
        { "127.0.0.1.", "127.0.0.1" },
        { "127.8.9.10.", "127.8.9.10" },
        { "localhost.", "127.0.0.1,[::1]" },
        { "LocalHost.", "127.0.0.1,[::1]" },
        { "127.0.0.1", "" },
        { "localhost", "" },
        { "[::1]", "" },
        { "127.0.0.1..", "" },
        { "localhost..", "" },
        { "127.0.0.1.evil.", "" },
        { "localhost.evil.", "" },
        { "128.0.0.1.", "" },
        { "a.vtl.test.", "" },
        { ".", "" },
        { "", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(LoopbackHost::dottedAddresses(c.host), c.addresses) << c.host;
}

// The settings a program is handed are the client's, to the byte.
TEST(ProxySettings, AProgramIsHandedTheSettingsWhole)
{
    ProxySettings settings;
    settings.httpProxy = "http://vantrel:s3cret%21@127.0.0.1:3128";
    settings.httpsProxy = "socks5://127.0.0.1";
    settings.noProxy = "a.test\nb.test,\\n,c=d";
    const ProxySettings handed = ProxySettings::decoded(settings.encoded());
    EXPECT_EQ(handed.httpProxy, settings.httpProxy);
    EXPECT_EQ(handed.httpsProxy, settings.httpsProxy);
    EXPECT_EQ(handed.noProxy, settings.noProxy);
    const ProxySettings::Route route = handed.routeFor("http://a.vtl.test/");
    EXPECT_EQ(route.proxy, "http://127.0.0.1:3128");
    EXPECT_EQ(route.user, "vantrel");
    EXPECT_EQ(route.password, "s3cret!");
    EXPECT_EQ(handed.routeFor("https://a.vtl.test/").proxy, "socks5h://127.0.0.1:1080");
}
