#pragma once

#include <cstddef>

namespace vorlix {

// Which of the messages a transcript shows for a limit of turns: from `first` to the end.
// A turn starts at each user message with text or an image (tool results open none).
struct TranscriptWindow {
    std::size_t first = 0;
    bool hasMoreHistory = false;
    bool operator==(const TranscriptWindow&) const = default;
};

} // namespace vorlix
