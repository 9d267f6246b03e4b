#pragma once

#include "Base/JSON/JSONRawText.h"

#include <array>
#include <optional>
#include <string>
#include <variant>

namespace vorlix {

// A concrete model: a family line and its version. It has no JSON form; where a model is
// stored or exchanged, its family's raw value or its identifier is used.
class AIModel {
public:
    // The model as the messages-API client takes it: one of the client's predefined models
    // (the two oldest, named by "-latest" aliases) or a free identifier. Only the identifier
    // text reaches the wire.
    struct MessagesAPIModel {
        enum class Kind { predefined, identifier };
        Kind kind = Kind::identifier;
        std::string identifier;
        bool operator==(const MessagesAPIModel&) const = default;
    };

    enum class SonnetVersion { v3_7, v4, v4_5, v4_6 };
    enum class HaikuVersion { v3_5, v4_5 };
    enum class OpusVersion { v4, v4_5, v4_6, v4_7 };
    enum class GPTVersion { v5_5, v5_4 };

    // What users pick and what is stored, as its raw value.
    enum class Family { sonnet, opus, haiku, gpt5_5, gpt5_4 };

    // The cases in their order: sonnet, haiku, opus, gpt.
    using Value = std::variant<SonnetVersion, HaikuVersion, OpusVersion, GPTVersion>;

    AIModel(SonnetVersion version) : m_value(version) { }
    AIModel(HaikuVersion version) : m_value(version) { }
    AIModel(OpusVersion version) : m_value(version) { }
    AIModel(GPTVersion version) : m_value(version) { }

    const Value& value() const { return m_value; }

    // The text form of messagesAPIModel(): what the command-line agents get after "--model".
    std::string modelIdentifier() const;
    MessagesAPIModel messagesAPIModel() const;
    std::string displayName() const;
    std::string versionName() const;
    std::string familyName() const;
    std::string shortName() const;
    Family family() const;
    std::optional<std::string> analyticsName() const;

    bool operator==(const AIModel&) const = default;

    static constexpr std::array<Family, 5> allFamilies { Family::sonnet, Family::opus, Family::haiku, Family::gpt5_5, Family::gpt5_4 };
    static AIModel currentModel(Family family);
    static std::string displayName(Family family);
    // GPT families run on the Codex agent, every other one on Claude Code.
    static bool isGPT(Family family) { return family == Family::gpt5_5 || family == Family::gpt5_4; }

    friend constexpr auto rawTexts(Family)
    {
        return std::to_array<RawText<Family>>({
            { Family::sonnet, "sonnet" },
            { Family::opus, "opus" },
            { Family::haiku, "haiku" },
            { Family::gpt5_5, "gpt5_5" },
            { Family::gpt5_4, "gpt5_4" },
        });
    }

private:
    Value m_value;
};

// The two command-line agents.
enum class AIAgent { codex, claudeCode };

std::string displayName(AIAgent agent);
std::string providerName(AIAgent agent);

// Marks a tool result that stands for a request the user turned down.
inline constexpr std::string_view userDeniedRequestText = "User denied the request";

} // namespace vorlix

template<>
struct std::hash<vorlix::AIModel> {
    std::size_t operator()(const vorlix::AIModel& model) const noexcept;
};
