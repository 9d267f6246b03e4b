#include "AI/InApp/Tools/CapabilityTool.h"

#include "AI/InApp/Tools/AvailableCapability.h"

namespace vorlix {

namespace {

constexpr const char* capabilityDescription
    = "    This is a tool for reading and writing capabilities for a project to affect what goes in its Info.plist.\n"
      "\n"
      "    To set a capability for a project provide the following:\n"
      "    - key: The capability to add, must be in the list below.\n"
      "    - message: The message for using the capability, will be added to the Info.plist.\n"
      "\n"
      "    To remove a capability for a project provide the following:\n"
      "    - key: The capability to remove, must be in the list below.\n"
      "\n"
      "    To read a capability for a project provide the following:\n"
      "    - key: The capability to read, must be in the list below.\n"
      "\n"
      "    CRITICAL REQUIREMENTS FOR USING THIS TOOL:\n"
      "\n"
      "    1. The key MUST be one of the following values: location, motion, camera, photo_library, media_library, microphone, "
      "speech_recognition, bluetooth, contacts.\n"
      "    2. When setting a message for the capability, supply a message that is suitable for including in the project's Info.plist for "
      "the corresponding capability. \n"
      "    3. Only add capabilities that are needed by the code in the project.\n"
      "    4. If a capability is no longer being used, remove it.";

} // namespace

CapabilityTool::CapabilityTool() : CapabilityTool(&AvailableCapability::allKeys)
{ }

CapabilityTool::CapabilityTool(KeySource keys) : Tool("capability", capabilityDescription), m_keys(std::move(keys))
{ }

JSON CapabilityTool::inputSchema() const
{
    JSON mode = toolSchema::property("string",
        "Mode: \"set\" adds or updates the message for the specified key, \"remove\" deletes the specified key, "
        "\"read\" reads the value of the specified key.");
    mode["enum"] = JSON::array({ "set", "remove", "read" });
    JSON key = toolSchema::property("string", "The key to read, set, or remove.");
    key["enum"] = JSON(m_keys ? m_keys() : std::vector<std::string> {});
    JSON properties = JSON::object();
    properties["mode"] = std::move(mode);
    properties["key"] = std::move(key);
    properties["message"] = toolSchema::property("string", "The message to set. Requires mode: \"set\", ignored otherwise.");
    return toolSchema::object(std::move(properties), { "mode", "key" });
}

Tool::Result CapabilityTool::perform(const std::string& id, const JSON& input, const AISnapshotContent& snapshot) const
{
    const auto mode = toolInput::string(input, "mode");
    if (!mode || (*mode != "set" && *mode != "remove" && *mode != "read"))
        return failure(id, "This tool requires a string value for mode that is one of \"read\", \"set\", or \"remove\"", snapshot);
    const auto key = toolInput::string(input, "key");
    if (!key)
        return failure(id, "This tool requires a string value for key", snapshot);

    AISnapshotContent next = snapshot;
    auto& dictionary = next.capabilities.dictionary;
    if (*mode == "set") {
        const auto message = toolInput::string(input, "message");
        if (!message)
            return failure(id, "This tool requires a string value for message when using a mode of \"set\"", snapshot);
        dictionary[*key] = ProjectCapabilities::Settings { { "message", *message } };
        return success(id, "Capability '" + *key + "' has been enabled with message: " + *message, std::move(next));
    }
    if (*mode == "remove") {
        dictionary.erase(*key);
        return success(id, "Capability '" + *key + "' has been removed", std::move(next));
    }
    const auto settings = dictionary.find(*key);
    if (settings != dictionary.end()) {
        const auto message = settings->second.find("message");
        if (message != settings->second.end())
            return success(id, "Capability '" + *key + "' is enabled with message: " + message->second, std::move(next));
    }
    return success(id, "Capability '" + *key + "' is not enabled", std::move(next));
}

} // namespace vorlix
