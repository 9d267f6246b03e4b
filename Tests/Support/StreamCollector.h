#pragma once

#include "Base/Async/AsyncStream.h"
#include "Base/Async/Task.h"
#include "Base/Async/TaskHandle.h"

#include <memory>
#include <stop_token>
#include <vector>

namespace vorlix::test {

// Reads a stream on the side, keeping every element it hands over, until the stream ends or
// the collector goes (which stops the reading and so cancels the stream).
template<class T>
struct StreamCollector {
    std::vector<T> elements;
    bool ended = false;
    TaskHandle reading;

    explicit StreamCollector(AsyncStream<T> stream)
    {
        reading = TaskHandle([this, s = std::make_shared<AsyncStream<T>>(std::move(stream))](std::stop_token stop) { return read(this, s, stop); });
    }
    StreamCollector(const StreamCollector&) = delete;
    StreamCollector& operator=(const StreamCollector&) = delete;

private:
    static Task<> read(StreamCollector* self, std::shared_ptr<AsyncStream<T>> stream, std::stop_token stop)
    {
        while (auto element = co_await stream->next(stop))
            self->elements.push_back(*element);
        self->ended = true;
    }
};

} // namespace vorlix::test
