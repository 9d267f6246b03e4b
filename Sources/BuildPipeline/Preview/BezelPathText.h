#pragma once

#include <QPainterPath>

#include <optional>
#include <string>
#include <string_view>

namespace vorlix {

// A device outline as text, so it can travel inside a device descriptor: "M x y", "L x y" and
// "C c1x c1y c2x c2y x y" commands separated by spaces, every number written in full precision
// so the path reads back exactly.
std::string bezelPathText(const QPainterPath& path);
// None for text that is not of that form.
std::optional<QPainterPath> bezelPathFromText(std::string_view text);

} // namespace vorlix
