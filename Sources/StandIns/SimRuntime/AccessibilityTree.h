#pragma once

#include "Base/JSON/JSONCodec.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace vorlix::standin {

// What a simulated screen shows, as its accessibility sees it: the application in front (the
// home screen when no app is), then its elements, each with its frame in the device's points
// (origin top left). The device's process answers it over its control socket for
// {"type": "accessibility-tree"}.
struct AccessibilityElement {
    enum class Role { application, staticText, button };
    Role role;
    std::string label;
    double x = 0, y = 0, width = 0, height = 0;
    bool operator==(const AccessibilityElement&) const = default;
};

namespace accessibilitytree {

// Past these, what a device says is cut: a label to its first 4 KiB, a tree to its first
// 10,000 elements.
constexpr std::size_t maximumLabelBytes = 4096;
constexpr std::size_t maximumElements = 10'000;

std::string_view roleName(AccessibilityElement::Role role);
// Display text only: control characters go, malformed UTF-8 becomes U+FFFD, and the text ends
// at a whole character within the label limit.
std::string displayLabel(std::string_view text);

// The answer message, cut to what one packet of `sizeLimit` bytes holds (whole elements only).
JSON encode(const std::vector<AccessibilityElement>& elements, std::size_t sizeLimit);
// The tree of an answer, held to the limits above; elements of unknown role or without a
// finite frame are left out. None when the answer is no tree or has no application first.
std::optional<std::vector<AccessibilityElement>> decode(const JSON& answer);

} // namespace accessibilitytree

} // namespace vorlix::standin
