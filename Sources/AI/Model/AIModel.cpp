/*
 * Maps a model, held as a variant of per-family version enums, to its names and identifiers.
 * Several accessors find the model's row in one table and read a column from it, while the family
 * and its name come from the variant index, so the order of alternatives in AIModel::Value matters
 * here. In the other direction, currentModel() picks the version that stands for a family.
 */
#include "AI/Model/AIModel.h"

#include <functional>

namespace vorlix {

namespace {

struct ModelRow {
    AIModel::Value value;
    const char* versionName;
    const char* displayName;
    const char* identifier;
    const char* analyticsName; // nullptr: none
};

// A new version needs a row here; without one, rowOf() would fall back to the first row and
// present it as Claude 3.7 Sonnet.
const ModelRow modelRows[] = {
    { AIModel::SonnetVersion::v3_7, "3.7", "Claude 3.7 Sonnet", "claude-3-7-sonnet-latest", nullptr },
    { AIModel::SonnetVersion::v4, "4", "Claude 4 Sonnet", "claude-sonnet-4-20250514", nullptr },
    { AIModel::SonnetVersion::v4_5, "4.5", "Claude 4.5 Sonnet", "claude-sonnet-4-5-20250929", "sonnet_4_5" },
    { AIModel::SonnetVersion::v4_6, "4.6", "Claude 4.6 Sonnet", "claude-sonnet-4-6", "sonnet_4_6" },
    { AIModel::HaikuVersion::v3_5, "3.5", "Claude 3.5 Haiku", "claude-3-5-haiku-latest", nullptr },
    { AIModel::HaikuVersion::v4_5, "4.5", "Claude 4.5 Haiku", "claude-haiku-4-5-20251001", nullptr },
    { AIModel::OpusVersion::v4, "4", "Claude 4 Opus", "claude-opus-4-20250514", nullptr },
    { AIModel::OpusVersion::v4_5, "4.5", "Claude 4.5 Opus", "claude-opus-4-5-20251101", "opus_4_5" },
    { AIModel::OpusVersion::v4_6, "4.6", "Claude 4.6 Opus", "claude-opus-4-6", "opus_4_6" },
    { AIModel::OpusVersion::v4_7, "4.7", "Claude 4.7 Opus", "claude-opus-4-7", "opus_4_7" },
    { AIModel::GPTVersion::v5_5, "5.5", "GPT 5.5", "gpt-5.5", nullptr },
    { AIModel::GPTVersion::v5_4, "5.4", "GPT 5.4", "gpt-5.4", nullptr },
};

const ModelRow& rowOf(const AIModel& model)
{
    for (const ModelRow& row : modelRows)
        if (row.value == model.value())
            return row;
    return modelRows[0]; // every case has a row
}

} // namespace

std::string AIModel::modelIdentifier() const
{
    return rowOf(*this).identifier;
}
std::string AIModel::displayName() const
{
    return rowOf(*this).displayName;
}

AIModel::MessagesAPIModel AIModel::messagesAPIModel() const
{
    const bool predefined = m_value == Value(SonnetVersion::v3_7) || m_value == Value(HaikuVersion::v3_5);
    return { predefined ? MessagesAPIModel::Kind::predefined : MessagesAPIModel::Kind::identifier, modelIdentifier() };
}
std::string AIModel::versionName() const
{
    return rowOf(*this).versionName;
}

std::string AIModel::familyName() const
{
    // Indexed by the variant's alternative, so the order follows AIModel::Value and not the Family
    // enum, which puts opus before haiku.
    static const char* const words[] = { "Sonnet", "Haiku", "Opus", "GPT" };
    return words[m_value.index()];
}

std::string AIModel::shortName() const
{
    return familyName() + " " + versionName();
}

AIModel::Family AIModel::family() const
{
    switch (m_value.index()) {
    case 0: return Family::sonnet;
    case 1: return Family::haiku;
    case 2: return Family::opus;
    default: break;
    }
    // Only the GPT alternative is left. Its versions are families of their own, whereas Sonnet 3.7
    // and Sonnet 4.6 both fold into sonnet.
    return std::get<GPTVersion>(m_value) == GPTVersion::v5_5 ? Family::gpt5_5 : Family::gpt5_4;
}

std::optional<std::string> AIModel::analyticsName() const
{
    const char* name = rowOf(*this).analyticsName;
    return name ? std::optional<std::string>(name) : std::nullopt;
}

// Not the inverse of family(): Sonnet 4.5 belongs to sonnet, which comes back as Sonnet 4.6.
AIModel AIModel::currentModel(Family family)
{
    switch (family) {
    case Family::sonnet: return SonnetVersion::v4_6;
    case Family::opus: return OpusVersion::v4_7;
    case Family::haiku: return HaikuVersion::v4_5;
    case Family::gpt5_5: return GPTVersion::v5_5;
    case Family::gpt5_4: break;
    }
    return GPTVersion::v5_4;
}

std::string AIModel::displayName(Family family)
{
    const AIModel model = currentModel(family);
    // The version goes last here: sonnet gives "Claude Sonnet 4.6", while the table names the same
    // model "Claude 4.6 Sonnet". GPT names already start with their brand.
    return isGPT(family) ? model.shortName() : "Claude " + model.shortName();
}

std::string displayName(AIAgent agent)
{
    return agent == AIAgent::codex ? "Codex" : "Claude Code";
}
std::string providerName(AIAgent agent)
{
    return agent == AIAgent::codex ? "ChatGPT" : "Claude";
}

} // namespace vorlix

// Distinct for each model as long as no family reaches 32 versions: Opus 4.7 gives 2 * 31 + 3 =
// 65.
std::size_t std::hash<vorlix::AIModel>::operator()(const vorlix::AIModel& model) const noexcept
{
    const std::size_t version = std::visit([](auto v) { return static_cast<std::size_t>(v); }, model.value());
    return model.value().index() * 31 + version;
}
