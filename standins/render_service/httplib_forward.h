#pragma once

// The HTTP library's types as the route headers name them.
namespace httplib {
class Server;
struct Request;
struct Response;
} // namespace httplib
