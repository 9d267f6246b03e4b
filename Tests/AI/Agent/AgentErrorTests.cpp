/*
 * Checks how agent failures are worded and classified. The log text carries only the case and its
 * cause, while the user text adds trimmed standard error. The SharedAgent functions that feed
 * these errors are tested in turn: cutting the standard error, checking the working directory,
 * describing launch errors, and turning an exit status or an exception into an AgentError. Most
 * tests walk a table whose rows pair an input with the exact expected text.
 */
#include "AI/Agent/AgentError.h"
#include "AI/Agent/SharedAgent.h"

#include "Base/Process/ProcessError.h"
#include "Support/TemporaryHome.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

namespace vorlix {
namespace {

using SharedAgent::appendingStderrTail;

// The count is in units, not bytes: 1500 faces of four bytes each give 6000 bytes.
std::string repeated(std::string_view unit, std::size_t count)
{
    std::string text;
    for (std::size_t i = 0; i < count; ++i)
        text += unit;
    return text;
}

TEST(AgentError, LogAndUserTexts)
{
    struct Case {
        AgentError error;
        std::string description;
        std::string errorDescription;
    };
    // Standard error follows the message after one blank line, with outer white space removed: "
    // details \n" is shown as "details". When nothing but line breaks is left, as for exit code 3,
    // the blank line is dropped as well.
    const Case cases[] = {
        { AgentError::failedToStart("no folder"), "failedToStart(underlying: no folder)", "Failed to start agent process: no folder" },
        { AgentError::failedToStart("boom", "  details \n"), "failedToStart(underlying: boom)",
            "Failed to start agent process: boom\n\ndetails" },
        { AgentError::processExited(2, "bad flag\n"), "processExited(exitCode: 2)", "Process exited with code 2\n\nbad flag" },
        { AgentError::processExited(1, std::nullopt), "processExited(exitCode: 1)", "Process exited with code 1" },
        { AgentError::processExited(3, "\n\n\n"), "processExited(exitCode: 3)", "Process exited with code 3" },
        { AgentError::processSignaled(15, std::nullopt), "processSignaled(signal: 15)", "Process killed by SIGTERM (signal 15)" },
        { AgentError::processSignaled(1, std::nullopt), "processSignaled(signal: 1)", "Process killed by SIGHUP (signal 1)" },
        { AgentError::processSignaled(5, std::nullopt), "processSignaled(signal: 5)", "Process killed by signal 5" },
        { AgentError::processSignaled(9, "secret stderr"), "processSignaled(signal: 9)",
            "Process killed by SIGKILL (signal 9)\n\nsecret stderr" },
        { AgentError::requestFailed("Whole message."), "requestFailed(Whole message.)", "Whole message." },
        { AgentError::executableNotFound(), "executableNotFound", "Agent CLI executable not found" },
        { AgentError::encodingFailed(), "encodingFailed", "Failed to encode message" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.description(), c.description);
        EXPECT_EQ(c.error.errorDescription(), c.errorDescription);
        EXPECT_EQ(c.error.displayDescription(), c.errorDescription);
        EXPECT_EQ(std::string(c.error.what()), c.description) << "the log text never holds standard error";
    }
    // The stored text stays untrimmed; only the user text is tidied. An error that carries no
    // standard error gives nullopt rather than an empty string.
    EXPECT_EQ(AgentError::processExited(2, " raw\n").standardErrorText(), " raw\n");
    EXPECT_EQ(AgentError::requestFailed("x").standardErrorText(), std::nullopt);
}

TEST(AgentError, SignalNames)
{
    // Eight signals are expected by name. The others fall back to the bare number, even those the
    // platform does name, such as 14, and so does 0, which is no real signal.
    const std::pair<int, std::string> cases[] = {
        { 1, "SIGHUP (signal 1)" },
        { 2, "SIGINT (signal 2)" },
        { 3, "SIGQUIT (signal 3)" },
        { 6, "SIGABRT (signal 6)" },
        { 9, "SIGKILL (signal 9)" },
        { 11, "SIGSEGV (signal 11)" },
        { 13, "SIGPIPE (signal 13)" },
        { 15, "SIGTERM (signal 15)" },
        { 4, "signal 4" },
        { 5, "signal 5" },
        { 7, "signal 7" },
        { 8, "signal 8" },
        { 10, "signal 10" },
        { 12, "signal 12" },
        { 14, "signal 14" },
        { 16, "signal 16" },
        { 64, "signal 64" },
        { 0, "signal 0" },
    };
    for (const auto& [number, text] : cases)
        EXPECT_EQ(SharedAgent::signalDescription(number), text);
}

TEST(AgentError, StandardErrorTailKeepsTheLast1500CharactersWhole)
{
    // Emoji are one character of four bytes; a family emoji is one character of many.
    const std::string face = "\U0001F600";
    // Three emoji joined by two zero-width joiners: 4 + 3 + 4 + 3 + 4 = 18 bytes that count as one
    // character. A cut by bytes or code points would split the family.
    const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";
    struct Case {
        std::string stderrText;
        std::string shown;
    };
    // The ellipsis appears only when something was cut: "x" and 1500 faces make 1501 characters,
    // so the "x" goes. White space is trimmed before counting: in the fourth row 1499 "a" and one
    // "b" make exactly 1500, so nothing is cut although the raw text is longer. In the last row a
    // letter and its combining accent count as one character.
    const Case cases[] = {
        { repeated(face, 1500), repeated(face, 1500) },
        { "x" + repeated(face, 1500), "\u2026" + repeated(face, 1500) },
        { repeated(family, 1501), "\u2026" + repeated(family, 1500) },
        { "\n  " + repeated("a", 1499) + "b\n\n", repeated("a", 1499) + "b" },
        { "head" + repeated("e\u0301", 1500), "\u2026" + repeated("e\u0301", 1500) },
    };
    for (const auto& c : cases)
        EXPECT_EQ(appendingStderrTail("T", c.stderrText), "T\n\n" + c.shown);
    // With no standard error, or only blank text, the title comes back alone without a trailing
    // blank line.
    EXPECT_EQ(appendingStderrTail("T", std::nullopt), "T");
    EXPECT_EQ(appendingStderrTail("T", std::string("\n\n")), "T");
    EXPECT_EQ(appendingStderrTail("T", std::string()), "T");
}

TEST(AgentError, WorkingDirectoryMustBeAFolder)
{
    const auto root = test::temporaryRoot();
    const auto file = root / "file";
    std::ofstream(file) << "x";
    EXPECT_NO_THROW(SharedAgent::validateWorkingDirectory(root));
    // A missing path and a regular file must fail alike, with the path at the end of the message.
    for (const auto& path : { root / "missing", file }) {
        try {
            SharedAgent::validateWorkingDirectory(path);
            // Reached only if nothing was thrown; without it a validation that accepts a bad path
            // would pass unnoticed.
            ADD_FAILURE() << path;
        } catch (const AgentError& error) {
            EXPECT_EQ(error.errorCase(), AgentError::Case::failedToStart);
            EXPECT_EQ(error.errorDescription(),
                "Failed to start agent process: Project working directory is missing or not a directory: " + path.string());
            EXPECT_EQ(error.standardErrorText(), std::nullopt);
        }
    }
}

TEST(AgentError, LaunchErrorTexts)
{
    // The expected wording is taken from the system, so the test does not depend on the C
    // library's text or locale.
    const std::string enoent = std::error_code(ENOENT, std::generic_category()).message();
    EXPECT_EQ(SharedAgent::describeLaunchError("Launch failed.", ENOENT), "Launch failed. Underlying error: " + enoent);
    EXPECT_EQ(SharedAgent::describeLaunchError("Launch failed.", std::nullopt), "Launch failed.");
    // A message that already mentions an underlying error, in upper or lower case, is left as it
    // is, so the cause is not stated twice.
    EXPECT_EQ(SharedAgent::describeLaunchError("Failed (Underlying error: x)", ENOENT), "Failed (Underlying error: x)");
    EXPECT_EQ(SharedAgent::describeLaunchError("failed, underlying error x", ENOENT), "failed, underlying error x");
    EXPECT_EQ(SharedAgent::describeLaunchError(ProcessError::launchFailed("claude", ENOENT)),
        "claude could not be launched. Underlying error: " + enoent);
    EXPECT_EQ(SharedAgent::describeLaunchError(ProcessError::launchFailed("no program given")), "no program given");
}

TEST(AgentError, RunOutcomes)
{
    using Status = Process::ExitStatus;
    // One finished run: how it ended, what it wrote to standard error and whether the driver was
    // stopping it. An empty failure means that applyRunOutcome must return without throwing.
    struct Case {
        Status status;
        std::string stderrText;
        bool isTerminating;
        std::optional<std::string> failure; // the error's log text
        std::optional<std::string> stderrPayload;
    };
    // Exit code 0 is a success even with a warning on standard error. While the driver is
    // terminating the run, neither a signal nor a nonzero exit code is a failure. Empty standard
    // error becomes nullopt in the error, not an empty string.
    const Case cases[] = {
        { Status::exited(0), "warning\n", false, std::nullopt, std::nullopt },
        { Status::exited(2), " bad\n", false, "processExited(exitCode: 2)", " bad\n" },
        { Status::exited(2), "", false, "processExited(exitCode: 2)", std::nullopt },
        { Status::signaled(9), "x", false, "processSignaled(signal: 9)", "x" },
        { Status::signaled(15), "x", true, std::nullopt, std::nullopt },
        { Status::exited(1), "x", true, std::nullopt, std::nullopt },
    };
    for (const auto& c : cases) {
        try {
            SharedAgent::applyRunOutcome(c.status, c.stderrText, c.isTerminating);
            // Reached only when nothing was thrown, so the row must expect no failure. A throw in
            // a row that expects none fails in the handler, where a description never equals
            // nullopt.
            EXPECT_EQ(c.failure, std::nullopt) << c.status.description();
        } catch (const AgentError& error) {
            EXPECT_EQ(error.description(), c.failure);
            EXPECT_EQ(error.standardErrorText(), c.stderrPayload);
        }
    }

    // Cancellation yields no error at all, while other exceptions become failedToStart around
    // their own text.
    EXPECT_FALSE(SharedAgent::outcomeOfFailedRun(std::make_exception_ptr(CancelledError())));
    const auto launch = SharedAgent::outcomeOfFailedRun(std::make_exception_ptr(ProcessError::launchFailed("x", ENOENT)));
    ASSERT_TRUE(launch);
    EXPECT_EQ(launch->description(),
        "failedToStart(underlying: x could not be launched. Underlying error: " + std::error_code(ENOENT, std::generic_category()).message()
            + ")");
    const auto other = SharedAgent::outcomeOfFailedRun(std::make_exception_ptr(ProcessError::streamFailed("pipe broke")));
    ASSERT_TRUE(other);
    EXPECT_EQ(other->description(), "failedToStart(underlying: pipe broke)");
    EXPECT_EQ(other->standardErrorText(), std::nullopt);
}

} // namespace
} // namespace vorlix
