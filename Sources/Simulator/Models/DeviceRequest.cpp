#include "Simulator/Models/DeviceRequest.h"

#include <string_view>

namespace vorlix {

std::string DeviceRequest::description() const
{
    // Written straight into the text: a list of the parts to join is one more allocation per
    // part, and GCC's optimiser takes the growth of an empty list of strings for an overflow.
    std::string text;
    const auto add = [&text](std::string_view label, std::string_view value) {
        if (!text.empty())
            text += ", ";
        text += label;
        text += value;
    };
    if (name) {
        const std::string quoted = "\"" + name->text + "\"";
        add(name->kind == NameMatch::Kind::contains ? "name contains " : "name ", quoted);
    }
    if (deviceFamily != Device::Family::any)
        add("family ", rawValue(deviceFamily));
    switch (runtime.kind) {
    case RuntimePreference::Kind::exact: add("runtime ", runtime.version.description()); break;
    case RuntimePreference::Kind::minimum: add("runtime >= ", runtime.version.description()); break;
    case RuntimePreference::Kind::any: break;
    }
    return text.empty() ? "any simulator" : text;
}

} // namespace vorlix
