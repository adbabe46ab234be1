#pragma once

// How the client hands a transfer program the user's proxy settings: their
// encoded form (ProxySettings::encoded, credentials included) in the variable
// kVariable. The program decides the route of each of its requests, every
// hop of a redirect included, from them with the client's own code, and
// libcurl reads no variable of its own. A program started without it (by
// hand) reads the settings from the environment as the client does.
namespace TransferProxy {

constexpr char kVariable[] = "VTL_TRANSFER_PROXY";

} // namespace TransferProxy
