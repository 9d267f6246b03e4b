#include "AI/Model/AILogger.h"
#include "AI/Model/AIModel.h"
#include "AI/Model/AIUsage.h"
#include "AI/Model/DefaultAgentModelPreference.h"
#include "AI/Model/ProjectCapabilities.h"
#include "AI/Model/TurnResult.h"

#include <gtest/gtest.h>

#include <limits>

namespace vorlix {
namespace {

using F = AIModel::Family;

TEST(AIModel, TableOfModels)
{
    struct Case {
        AIModel model;
        const char* identifier;
        const char* displayName;
        const char* shortName;
        std::optional<std::string> analyticsName;
        F family;
    };
    const Case cases[] = {
        { AIModel::SonnetVersion::v3_7, "claude-3-7-sonnet-latest", "Claude 3.7 Sonnet", "Sonnet 3.7", std::nullopt, F::sonnet },
        { AIModel::SonnetVersion::v4_6, "claude-sonnet-4-6", "Claude 4.6 Sonnet", "Sonnet 4.6", "sonnet_4_6", F::sonnet },
        { AIModel::HaikuVersion::v4_5, "claude-haiku-4-5-20251001", "Claude 4.5 Haiku", "Haiku 4.5", std::nullopt, F::haiku },
        { AIModel::OpusVersion::v4_5, "claude-opus-4-5-20251101", "Claude 4.5 Opus", "Opus 4.5", "opus_4_5", F::opus },
        { AIModel::OpusVersion::v4_7, "claude-opus-4-7", "Claude 4.7 Opus", "Opus 4.7", "opus_4_7", F::opus },
        { AIModel::GPTVersion::v5_5, "gpt-5.5", "GPT 5.5", "GPT 5.5", std::nullopt, F::gpt5_5 },
        { AIModel::GPTVersion::v5_4, "gpt-5.4", "GPT 5.4", "GPT 5.4", std::nullopt, F::gpt5_4 },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.model.modelIdentifier(), c.identifier);
        EXPECT_EQ(c.model.displayName(), c.displayName);
        EXPECT_EQ(c.model.shortName(), c.shortName);
        EXPECT_EQ(c.model.analyticsName(), c.analyticsName) << c.identifier;
        EXPECT_EQ(c.model.family(), c.family) << c.identifier;
    }
}

TEST(AIModel, FamiliesHaveCurrentModelsNamesAndRawTexts)
{
    struct Case {
        F family;
        const char* raw;
        AIModel current;
        const char* displayName;
        bool isGPT;
    };
    const Case cases[] = {
        { F::sonnet, "sonnet", AIModel::SonnetVersion::v4_6, "Claude Sonnet 4.6", false },
        { F::opus, "opus", AIModel::OpusVersion::v4_7, "Claude Opus 4.7", false },
        { F::haiku, "haiku", AIModel::HaikuVersion::v4_5, "Claude Haiku 4.5", false },
        { F::gpt5_5, "gpt5_5", AIModel::GPTVersion::v5_5, "GPT 5.5", true },
        { F::gpt5_4, "gpt5_4", AIModel::GPTVersion::v5_4, "GPT 5.4", true },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rawValue(c.family), c.raw);
        EXPECT_EQ(fromRawValue<F>(c.raw), c.family);
        EXPECT_EQ(AIModel::currentModel(c.family), c.current) << c.raw;
        EXPECT_EQ(AIModel::displayName(c.family), c.displayName);
        EXPECT_EQ(AIModel::isGPT(c.family), c.isGPT);
        EXPECT_EQ(JSONEncoder().encode(c.family), "\"" + std::string(c.raw) + "\"");
    }
    EXPECT_EQ(fromRawValue<F>("Sonnet"), std::nullopt);
    EXPECT_THROW(JSONDecoder().decode<F>(std::string_view("\"gpt5\"")), DecodingError);
    EXPECT_EQ(AIModel::allFamilies.front(), F::sonnet);
    EXPECT_NE(std::hash<AIModel>()(AIModel::SonnetVersion::v4), std::hash<AIModel>()(AIModel::OpusVersion::v4));
    EXPECT_EQ(displayName(AIAgent::claudeCode), "Claude Code");
    EXPECT_EQ(providerName(AIAgent::codex), "ChatGPT");
}

TEST(AIUsage, JSONFormAndFailures)
{
    const char* withModel
        = R"({"input_tokens":1,"output_tokens":2,"cache_creation_input_tokens":3,"cache_read_input_tokens":4294967296,"model":"m"})";
    EXPECT_EQ(JSONEncoder().encode(JSONDecoder().decode<AIUsage>(std::string_view(withModel))), withModel);
    const auto noModel = JSONDecoder().decode<AIUsage>(std::string_view(
        R"({"input_tokens":1,"output_tokens":2,"cache_creation_input_tokens":3,"cache_read_input_tokens":4,"model":null})"));
    EXPECT_EQ(noModel.model, std::nullopt);
    EXPECT_EQ(JSONEncoder().encode(noModel),
        R"({"input_tokens":1,"output_tokens":2,"cache_creation_input_tokens":3,"cache_read_input_tokens":4})");

    struct Case {
        const char* input;
        DecodingError::Case kind;
    };
    const Case failures[] = {
        { R"({"input_tokens":1,"output_tokens":2,"cache_creation_input_tokens":3})", DecodingError::Case::keyNotFound },
        { R"({"input_tokens":1.5,"output_tokens":2,"cache_creation_input_tokens":3,"cache_read_input_tokens":4})",
            DecodingError::Case::typeMismatch },
        { R"({"input_tokens":"1","output_tokens":2,"cache_creation_input_tokens":3,"cache_read_input_tokens":4})",
            DecodingError::Case::typeMismatch },
    };
    for (const auto& c : failures) {
        try {
            (void)JSONDecoder().decode<AIUsage>(std::string_view(c.input));
            ADD_FAILURE() << c.input;
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.errorCase(), c.kind) << c.input;
        }
    }
}

TEST(AIUsage, ArithmeticAndCost)
{
    const AIUsage left { 1, 2, 3, 4, std::nullopt };
    const AIUsage right { 10, 20, 30, 40, "m" };
    EXPECT_EQ(left + right, (AIUsage { 11, 22, 33, 44, std::nullopt }));
    AIUsage accumulated = right;
    accumulated += left;
    EXPECT_EQ(accumulated, (AIUsage { 11, 22, 33, 44, "m" }));
    EXPECT_EQ(left.totalInputTokens(), 8);

    const AIUsage cacheReads { 0, 0, 0, 1'000'000, std::nullopt };
    EXPECT_DOUBLE_EQ(cacheReads.estimatedCost(AIModel::SonnetVersion::v3_7), 0.30);
    EXPECT_DOUBLE_EQ(cacheReads.estimatedCost(AIModel::GPTVersion::v5_5), 0);
    const AIUsage mixed { 1'000'000, 1'000'000, 1'000'000, 1'000'000, std::nullopt };
    EXPECT_DOUBLE_EQ(mixed.estimatedCost(AIModel::OpusVersion::v4), 15 + 75 + 18.75 + 1.5);
    const auto [input, cost] = mixed.inputAndCostEstimate(AIModel::HaikuVersion::v3_5);
    EXPECT_EQ(input, 2'000'000);
    EXPECT_DOUBLE_EQ(cost, 2 * 0.8 + 4);

    // Counts reported by an agent may be anything; sums past the largest count stay there.
    constexpr auto most = std::numeric_limits<std::int64_t>::max();
    const AIUsage huge { most, most - 1, most, 1, std::nullopt };
    EXPECT_EQ((huge + AIUsage { 1, 1, 5, 2, std::nullopt }), (AIUsage { most, most, most, 3, std::nullopt }));
    EXPECT_EQ(huge.totalInputTokens(), most);
    EXPECT_EQ(huge.inputAndCostEstimate(AIModel::GPTVersion::v5_4).first, most);
    const AIUsage negative { std::numeric_limits<std::int64_t>::min(), 0, 0, 0, std::nullopt };
    const AIUsage minusOne { -1, 0, 0, 0, std::nullopt };
    EXPECT_EQ((negative + minusOne).inputTokens, std::numeric_limits<std::int64_t>::min());
}

TEST(AIModel, ModuleLoggerIsMadeOnce)
{
    EXPECT_EQ(&aiLogger(), &aiLogger());
    EXPECT_EQ(aiLogger().subsystem(), "com.vorlix");
    EXPECT_EQ(aiLogger().category(), "AI");
}

TEST(TurnResult, EqualityTellsAbsentUsageFromZeroUsage)
{
    EXPECT_NE(TurnResult {}, TurnResult { .usage = AIUsage {} });
    EXPECT_EQ(TurnResult { .contextWindow = 5 }, TurnResult { .contextWindow = 5 });
}

TEST(ProjectCapabilities, EditsAndJSONForm)
{
    ProjectCapabilities capabilities;
    EXPECT_EQ(JSONEncoder().encode(capabilities), "{}");
    EXPECT_FALSE(capabilities.contains("location"));
    EXPECT_TRUE(capabilities.keys().empty());

    capabilities.dictionary["camera"] = { { "message", "old" }, { "extra", "kept" } };
    capabilities.setMessage("new", "camera");
    EXPECT_EQ(capabilities.dictionary["camera"], (ProjectCapabilities::Settings { { "extra", "kept" }, { "message", "new" } }));
    capabilities.enable("camera", "only");
    EXPECT_EQ(capabilities.dictionary["camera"], (ProjectCapabilities::Settings { { "message", "only" } }));
    capabilities.setMessage("here", "location");
    capabilities.dictionary["photos"] = {};
    EXPECT_EQ(capabilities.message("location"), "here");
    EXPECT_EQ(capabilities.message("photos"), std::nullopt);
    EXPECT_EQ(capabilities.message("absent"), std::nullopt);
    capabilities.remove("photos");
    capabilities.remove("absent");

    const std::string text = R"({"camera":{"message":"only"},"location":{"message":"here"}})";
    EXPECT_EQ(JSONEncoder().encode(capabilities), text);
    EXPECT_EQ(JSONDecoder().decode<ProjectCapabilities>(std::string_view(text)), capabilities);
    EXPECT_EQ(JSONDecoder().decode<ProjectCapabilities>(std::string_view("{}")), ProjectCapabilities {});
    for (const char* bad : { R"({"camera":"x"})", R"({"camera":{"message":1}})", "[]" })
        EXPECT_THROW(JSONDecoder().decode<ProjectCapabilities>(std::string_view(bad)), DecodingError) << bad;
}

TEST(ProjectCapabilities, OrderOfEnablingDoesNotMatter)
{
    ProjectCapabilities first;
    first.enable("camera", "a");
    first.enable("photos", "b");
    ProjectCapabilities second;
    second.enable("photos", "b");
    second.enable("camera", "a");
    EXPECT_EQ(first, second);
    EXPECT_EQ(JSONEncoder().encode(first), JSONEncoder().encode(second));
}

TEST(DefaultAgentModelPreference, StoresTheFamilyRawValue)
{
    const auto store = UserDefaults::makeInMemory();
    EXPECT_EQ(settingValue<DefaultAgentModelPreference>(*store), F::sonnet);
    setSettingValue<DefaultAgentModelPreference>(*store, F::gpt5_4);
    EXPECT_EQ(store->string(DefaultAgentModelPreference::key), "gpt5_4");
    EXPECT_EQ(settingValue<DefaultAgentModelPreference>(*store), F::gpt5_4);
    store->set(DefaultAgentModelPreference::key, UserDefaults::Value(std::string("Opus")));
    EXPECT_EQ(settingValue<DefaultAgentModelPreference>(*store), F::sonnet);
}

} // namespace
} // namespace vorlix
