#pragma once

#include "Base/Core/Data.h"

#include <optional>
#include <string>
#include <string_view>

namespace vorlix {

class JSONEncoder;

// The message that tells a client its subscription was refused, in the form in which the kind
// reports a failure, so the client's subscription reads it as one. None for a kind whose
// messages have no failure: such a subscription simply hears nothing.
std::optional<Data> subscriptionRefusal(std::string_view kind, const std::string& reason, const JSONEncoder& encoder);

} // namespace vorlix
