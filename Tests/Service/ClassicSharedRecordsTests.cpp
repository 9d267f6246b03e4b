/*
 * Decodes two small service records, launch information with an optional upgrade notice and a flat
 * record of seven texts. Both pass through the service response decoder from raw JSON text. The
 * tests separate an absent notice, which is accepted, from a faulty one, which fails the whole
 * decoding. For the flat record, removing any key must fail.
 */
#include "Service/Classic/GoRecord.h"
#include "Service/Classic/LaunchInfo.h"
#include "Service/Records/ServiceCoders.h"

#include <gtest/gtest.h>

namespace vorlix::classicSharedRecordsTests {

using namespace vorlix;

namespace {

template<class T>
T decodeServiceJSON(const std::string& text)
{
    return makeServiceResponseDecoder().decode<T>(text);
}

// Has no upgrade_url, so it also serves as the case where the address is absent.
const std::string upgrade = R"({"severity":"required","title":"Update","message":"Please update"})";

} // namespace

TEST(LaunchInfo, HasNoUpgradeUnlessTheMixedCaseKeyHoldsOne)
{
    // An empty object, an explicit null and the snake_case spelling must all decode to an empty
    // record. The outer key is read as upgradeInfo, even though the address inside the notice uses
    // upgrade_url.
    for (const std::string& text : { std::string("{}"), std::string(R"({"upgradeInfo":null})"), R"({"upgrade_info":)" + upgrade + "}" }) {
        SCOPED_TRACE(text);
        EXPECT_EQ(decodeServiceJSON<LaunchInfo>(text), LaunchInfo {});
    }

    auto info = decodeServiceJSON<LaunchInfo>(R"({"upgradeInfo":)" + upgrade + "}");
    ASSERT_TRUE(info.upgradeInfo);
    EXPECT_EQ(info.upgradeInfo->severity, LaunchInfo::UpgradeInfo::Severity::required);
    EXPECT_EQ(info.upgradeInfo->title, "Update");
    EXPECT_EQ(info.upgradeInfo->message, "Please update");
    EXPECT_FALSE(info.upgradeInfo->upgradeURL);

    auto withURL = decodeServiceJSON<LaunchInfo>(R"({"upgradeInfo":{"severity":"required","title":"Update","message":"Please update",)"
                                                 R"("upgrade_url":"https://example.com/download"}})");
    EXPECT_EQ(withURL.upgradeInfo->upgradeURL, QUrl("https://example.com/download"));
    // The two notices differ in the address alone, so equality must take it into account.
    EXPECT_NE(withURL, info);
}

TEST(LaunchInfo, AFaultyUpgradeNoticeFailsTheWholeAnswer)
{
    // Severity is matched by exact text, so "Required" is as unknown as "urgent". An address may
    // be left out, but an empty or numeric one is an error. The last row puts a string where an
    // object belongs.
    const char* cases[] = {
        R"({"severity":"Required","title":"t","message":"m"})",
        R"({"severity":"urgent","title":"t","message":"m"})",
        R"({"severity":"recommended","message":"m"})",
        R"({"severity":"recommended","title":"t","message":"m","upgrade_url":""})",
        R"({"severity":"recommended","title":"t","message":"m","upgrade_url":5})",
        R"("recommended")",
    };
    for (const char* upgradeInfo : cases) {
        SCOPED_TRACE(upgradeInfo);
        // Throwing matters here: dropping the notice quietly would look the same as having no
        // upgrade.
        EXPECT_THROW(decodeServiceJSON<LaunchInfo>(std::string(R"({"upgradeInfo":)") + upgradeInfo + "}"), DecodingError);
    }
}

TEST(GoRecord, NeedsAllSevenKeys)
{
    // The json delimiter is needed because print(1) is followed by a quote, which would end a
    // plain raw string early. The colour no-such-colour must come through unchanged, since colours
    // are kept as text.
    const JSON object = JSON::parse(R"json({"identifier":"abc","code":"print(1)","icon_symbol":"star.fill",
        "accent_color":"blue","foreground_color":"no-such-colour","background_color":"#123456",
        "project_name":"Demo"})json");
    auto record = decodeServiceJSON<GoRecord>(object.dump());
    EXPECT_EQ(record.identifier, "abc");
    EXPECT_EQ(record.code, "print(1)");
    EXPECT_EQ(record.iconSymbol, "star.fill");
    EXPECT_EQ(record.accentColor, "blue");
    EXPECT_EQ(record.foregroundColor, "no-such-colour");
    EXPECT_EQ(record.backgroundColor, "#123456");
    EXPECT_EQ(record.projectName, "Demo");

    for (const auto& [key, value] : object.items()) {
        SCOPED_TRACE(key);
        // Starts from the full object each time, so exactly one key is missing per pass.
        JSON missing = object;
        missing.erase(key);
        EXPECT_THROW(decodeServiceJSON<GoRecord>(missing.dump()), DecodingError);
    }
}

} // namespace vorlix::classicSharedRecordsTests
