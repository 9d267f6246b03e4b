#pragma once

// Auto-run sources whose content and changes a test hands over by hand.

#include "Base/Async/Event.h"
#include "BuildPipeline/Preview/AutoRunMonitor.h"
#include "BuildPipeline/Preview/AutoRunSource.h"
#include "Support/StreamCollector.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vorlix::test {

// A live code connection: its present text, the texts it reports, and whether its first
// content has come (`gate` unset: at once; `fails`: the wait fails).
struct CodeFeed {
    std::string text;
    std::pair<AsyncStream<std::string>, AsyncStream<std::string>::Continuation> changes = AsyncStream<std::string>::makeStream();
    std::optional<vorlix::Event> gate;
    bool fails = false;

    void send(std::string next)
    {
        text = next;
        static_cast<void>(changes.second.yield(std::move(next)));
    }
    void end() { changes.second.finish(); }
};

inline Task<> waitForContent(std::shared_ptr<CodeFeed> feed, std::stop_token stop)
{
    if (feed->gate)
        co_await feed->gate->wait(stop);
    if (feed->fails)
        throw CancelledError();
}

// The identity is the feed's, so two sources of one feed are the same source.
inline CodeAutoRunSource codeSource(const std::shared_ptr<CodeFeed>& feed, bool hasReceivedInitialContent = true)
{
    std::weak_ptr<CodeFeed> weak = feed;
    return CodeAutoRunSource {
        CodeAutoRunSource::ID::of(feed.get()),
        hasReceivedInitialContent,
        [weak] { return weak.lock()->text; },
        [weak](std::stop_token stop) { return waitForContent(weak.lock(), stop); },
        [weak] { return std::move(weak.lock()->changes.first); },
    };
}

// A folder's change signals, sent by hand.
struct ChangeFeed {
    std::pair<AsyncStream<AutoRunChange>, AsyncStream<AutoRunChange>::Continuation> changes = AsyncStream<AutoRunChange>::makeStream();

    void send() { static_cast<void>(changes.second.yield(AutoRunChange {})); }
    std::function<AsyncStream<AutoRunChange>()> stream()
    {
        return [this] { return std::move(changes.first); };
    }
};

inline std::string describe(const AutoRunMonitor::RunRequest& request)
{
    std::string text(rawValue(request.trigger));
    if (const auto* code = std::get_if<BuildSettings::Source::Code>(&request.source.value))
        text += ":" + code->text;
    else if (const auto url = request.source.url())
        text += ":" + url->filename().string();
    return text + "@" + request.project.name;
}

inline std::vector<std::string> describeAll(StreamCollector<AutoRunMonitor::RunRequest>& collector)
{
    std::vector<std::string> texts;
    for (const auto& request : collector.elements)
        texts.push_back(describe(request));
    collector.elements.clear();
    return texts;
}

} // namespace vorlix::test
