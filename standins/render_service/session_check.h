#pragma once

#include "protocol.pb.h"

#include <optional>
#include <string>

namespace render_standin {

class AccountRegistry;

// The user of a valid login; otherwise empty, with the refusal written into
// head: code 17 when the login was superseded by another, else code 6.
std::optional<int> activeUser(
    const AccountRegistry& accounts, const std::string& sessionKey, protocol::BasicResponse* head);

} // namespace render_standin
