#pragma once

// What the stream bench and its viewer programs (Programs/StreamViewer.cpp) say to each other.
// Each viewer is a process of its own, as a remote viewer is on its own machine: the bench
// carries the host's signalling to it and its answers back as JSON lines over its standard
// input and output, and the viewer counts the frames it receives in shared memory the bench
// reads (descriptor 3, one 64-bit counter), so that counting costs the host nothing.
#include "Base/JSON/JSONRecord.h"
#include "Streaming/Messages/StreamMessages.h"

#include <optional>
#include <tuple>

namespace vorlix::bench {

// One line of signalling: a description (the host's offer, the viewer's answer) or a candidate.
struct ViewerSignal {
    std::optional<SessionDescription> description;
    std::optional<ICECandidate> candidate;

    static constexpr auto codingFields()
    {
        return std::tuple { jsonField("description", &ViewerSignal::description), jsonField("candidate", &ViewerSignal::candidate) };
    }
};

// The descriptor of the viewer's frame counter.
inline constexpr int viewerCounterFD = 3;

} // namespace vorlix::bench
