/*
 * Runs cleanedUserText over a table of raw message texts and compares the exact text left over.
 * System reminders are removed whatever the flag says, while records of local commands are touched
 * only when it is set.
 */
#include "Transcript/Model/CleanedUserText.h"

#include <gtest/gtest.h>

namespace vorlix {
namespace {

TEST(CleanedUserText, RemovesRemindersAndLocalCommandRecords)
{
    // One command as three tagged parts. Cleaning reduces them to the trimmed name, "/Review", and
    // drops the message and the arguments.
    const std::string record = "<command-name>/Review </command-name>\n<command-message>review</command-message>\n<command-args>all</command-args>";
    struct Case {
        std::string text;
        // Whether command records are cleaned too; the same record is tested with both values.
        bool commands;
        std::string expected;
    };
    // A removed reminder takes one neighbouring line break with it, so two lines stay two lines.
    // Nested reminders go as one block up to the outermost end tag, and one that is not closed
    // stays as text. Tags must match exactly, without attributes or other case. A command's name
    // is shown only if nothing else is left: the record followed by "fix the layout " gives just
    // "fix the layout". The name /compact, in either case, gives nothing.
    const Case cases[] = {
        { "", true, "" },
        { " \n\t ", false, "" },
        { "  plain text\n", true, "plain text" },
        { "first\n<system-reminder>x</system-reminder>\nsecond", false, "first\nsecond" },
        { "first\r\n<system-reminder>x</system-reminder>second", false, "first\r\nsecond" },
        { "<system-reminder>a</system-reminder>\n <system-reminder>b</system-reminder> \n", false, "" },
        { "<system-reminder>a<system-reminder>b</system-reminder>c</system-reminder>after", false, "after" },
        { "<system-reminder>open\n<system-reminder>b</system-reminder>tail", false, "<system-reminder>open\n<system-reminder>b</system-reminder>tail" },
        { "<system-reminder>a</system-reminder>keep\n<system-reminder>open", false, "keep\n<system-reminder>open" },
        { "<System-Reminder>x</System-Reminder>", false, "<System-Reminder>x</System-Reminder>" },
        { "<system-reminder id=1>x</system-reminder>", false, "<system-reminder id=1>x</system-reminder>" },
        { record, false, record },
        { record, true, "/Review" },
        { "<command-name> /COMPACT\n</command-name>", true, "" },
        { "<command-name>/compact</command-name><command-args>x</command-args>", true, "" },
        { record + "\nfix the layout ", true, "fix the layout" },
        { "<local-command-stdout>out</local-command-stdout><local-command-caveat>c</local-command-caveat>", true, "" },
        { "<command-name><b>x</b></command-name>", true, "" },
        { "<command-name>two\nlines</command-name>", true, "" },
        { "<system-reminder><command-name>/hidden</command-name></system-reminder>", true, "" },
        { "<local-command-stdout><command-name>/hidden</command-name></local-command-stdout>", true, "" },
        { "<command-name>/first</command-name><command-name>/second</command-name>", true, "/first" },
        { "<command-name>/open <command-args>x</command-args> rest", true, "<command-name>/open  rest" },
        // Tags are whole characters: a combining mark on ">" or a prepended mark before "<" makes
        // the tag part of another character.
        { "<system-reminder>\u0301x</system-reminder>", false, "<system-reminder>\u0301x</system-reminder>" },
        { "<system-reminder>x</system-reminder>\u0301 after", false, "<system-reminder>x</system-reminder>\u0301 after" },
        { "\u0600<system-reminder>x</system-reminder>", false, "\u0600<system-reminder>x</system-reminder>" },
        { "caf\u00e9<system-reminder>x</system-reminder>\u00e9", false, "caf\u00e9\u00e9" },
    };
    // The flag is printed beside the text because the text alone does not identify a case.
    for (const auto& c : cases)
        EXPECT_EQ(cleanedUserText(c.text, c.commands), c.expected) << c.text << " / " << c.commands;
}

} // namespace
} // namespace vorlix
