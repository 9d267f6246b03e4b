/*
 * Checks Logger by recording its output with Logger::Capture, which collects messages while it is
 * alive. The tests cover formatting and levels, categories shared by name and silenced through
 * Qt's filter rules, nested captures, and redacted arguments.
 */
#include "Base/Logging/Logger.h"
#include "Base/Logging/Redaction.h"

#include <QLoggingCategory>
#include <gtest/gtest.h>

using namespace vorlix;

TEST(Logger, FormatsMessagesUnderItsCategoryAtEachLevel)
{
    const Logger logger("VorlixClient", "RelayHost");
    EXPECT_STREQ(logger.loggingCategory().categoryName(), "VorlixClient.RelayHost");

    Logger::Capture capture;
    logger.debug("connecting to {}", "relay");
    logger.info("loaded {} projects", 3);
    logger.error("failed: {}", std::string("timeout"));
    logger.fault("{}/{}", 1, 2);

    using L = Logger::Level;
    const std::vector<Logger::Record> expected = {
        { "VorlixClient.RelayHost", L::Debug, "connecting to relay" },
        { "VorlixClient.RelayHost", L::Info, "loaded 3 projects" },
        { "VorlixClient.RelayHost", L::Error, "failed: timeout" },
        { "VorlixClient.RelayHost", L::Fault, "1/2" },
    };
    EXPECT_EQ(capture.records(), expected);
}

TEST(Logger, LoggersOfOneNameShareACategoryThatRulesCanSilence)
{
    const Logger first("VorlixTest", "Filtered");
    const Logger second("VorlixTest", "Filtered");
    // Comparing addresses shows that both loggers use one category object, so a single Qt rule
    // governs both.
    EXPECT_EQ(&first.loggingCategory(), &second.loggingCategory());

    QLoggingCategory::setFilterRules("VorlixTest.Filtered.debug=false");
    Logger::Capture capture;
    first.debug("hidden");
    first.info("shown");
    // Filter rules apply to the whole process. They are reset before ASSERT_EQ, which leaves the
    // test on failure and would otherwise keep the rule in force for later tests.
    QLoggingCategory::setFilterRules(QString());
    ASSERT_EQ(capture.records().size(), 1u);
    EXPECT_EQ(capture.records()[0].message, "shown");
}

TEST(Logger, NestedCaptureTakesMessagesUntilItEnds)
{
    const Logger logger("VorlixTest", "Nesting");
    Logger::Capture outer;
    {
        // The inner capture ends with this block, after which messages reach the outer one again.
        // The outer one therefore holds one record, not two.
        Logger::Capture inner;
        logger.info("inner");
        EXPECT_TRUE(inner.contains("inner"));
    }
    logger.info("outer");
    ASSERT_EQ(outer.records().size(), 1u);
    EXPECT_EQ(outer.records()[0].message, "outer");
}

TEST(Logger, RedactionHidesSecrets)
{
    const Logger logger("VorlixTest", "Redaction");
    Logger::Capture capture;
    logger.info("token {}", redacted("sk-live-123"));
    // Both checks are needed: the secret must be absent, and its placeholder must stand in the
    // formatted message.
    EXPECT_FALSE(capture.contains("sk-live-123"));
    EXPECT_TRUE(capture.contains("token <private>"));
}
