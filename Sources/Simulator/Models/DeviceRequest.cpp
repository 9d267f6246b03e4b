#include "Simulator/Models/DeviceRequest.h"

#include <vector>

namespace vorlix {

std::string DeviceRequest::description() const
{
    std::vector<std::string> parts;
    if (name) {
        const char* label = name->kind == NameMatch::Kind::contains ? "name contains " : "name ";
        parts.push_back(label + ("\"" + name->text + "\""));
    }
    if (deviceFamily != Device::Family::any)
        parts.push_back("family " + std::string(rawValue(deviceFamily)));
    switch (runtime.kind) {
    case RuntimePreference::Kind::exact: parts.push_back("runtime " + runtime.version.description()); break;
    case RuntimePreference::Kind::minimum: parts.push_back("runtime >= " + runtime.version.description()); break;
    case RuntimePreference::Kind::any:
        if (parts.empty())
            return "any simulator";
        break;
    }
    std::string text;
    for (const std::string& part : parts) {
        if (!text.empty())
            text += ", ";
        text += part;
    }
    return text;
}

} // namespace vorlix
