#pragma once

#include "Base/Async/AsyncStream.h"
#include "Base/Async/Task.h"
#include "Base/Core/Error.h"
#include "Simulator/Runtimes/SimulatorRuntimeTypes.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>

namespace vorlix {

// Cuts a download's output into lines at every line break xcodebuild's reader knows: line
// feed, vertical tab, form feed, carriage return (with a line feed after it, one break), and
// the Unicode next-line, line- and paragraph-separator characters. A line that reaches the
// limit fails the reader, which then delivers nothing more.
class DownloadLineReader {
public:
    static constexpr std::size_t lineLimit = 131072;
    using Emit = std::function<void(std::string_view line)>;

    explicit DownloadLineReader(std::size_t limit = lineLimit) : m_limit(limit) { }

    // Throws DownloadLineTooLongError once a line reaches the limit.
    void append(std::string_view bytes, const Emit& deliver);
    // The last line, when the output did not end with a break.
    void finish(const Emit& deliver);

private:
    void checkLength(std::size_t length) const;

    std::size_t m_limit;
    std::string m_buffer;
    bool m_skipLineFeed = false;
};

class DownloadLineTooLongError : public Error {
public:
    std::string description() const override { return "A line of the download's output reached the limit of 131072 bytes."; }
};

// Turns a running download's output, line by line, into stages yielded into the stream the
// download hands its caller, and keeps a transcript of each output stream. It never ends the
// stream: that is the download's. Lives on the main thread, where both consumers run, so
// their lines interleave in arrival order.
class DownloadReporter {
public:
    explicit DownloadReporter(AsyncStream<DownloadStage>::Continuation continuation) : m_continuation(std::move(continuation)) { }

    // Each reads one output stream (pieces of it, in order, however the bytes were cut) until
    // it ends; a read error, or a line that reaches the limit, is thrown and the rest of that
    // stream is left unread.
    static Task<> consumeStdout(std::shared_ptr<DownloadReporter> reporter, AsyncStream<std::string> output, std::stop_token stop = {});
    static Task<> consumeStderr(std::shared_ptr<DownloadReporter> reporter, AsyncStream<std::string> output, std::stop_token stop = {});

    // What a line of xcodebuild's output shows.
    static DownloadStage stage(std::string_view line);

    // Every non-empty line so far, each followed by a line feed.
    const std::string& stdoutTranscript() const { return m_stdout; }
    const std::string& stderrTranscript() const { return m_stderr; }

    enum class Stream { standardOutput, standardError };
    // One line of a stream: kept in its transcript unless empty, and yielded as a stage.
    void handle(std::string_view line, Stream stream);

private:
    static Task<> consume(std::shared_ptr<DownloadReporter> reporter, AsyncStream<std::string> output, Stream stream, std::stop_token stop);

    AsyncStream<DownloadStage>::Continuation m_continuation;
    std::string m_stdout;
    std::string m_stderr;
};

} // namespace vorlix
