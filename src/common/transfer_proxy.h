#pragma once

// How the client hands a transfer program its choice of proxy for the address
// the program will reach: the proxy's address (credentials included) or
// kDirect in the variable kVariable. A program started without it (by hand)
// reads the proxy variables as libcurl does.
namespace TransferProxy {

constexpr char kVariable[] = "VTL_TRANSFER_PROXY";
constexpr char kDirect[] = "direct";

} // namespace TransferProxy
