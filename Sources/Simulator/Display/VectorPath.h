#pragma once

#include <variant>
#include <vector>

namespace vorlix {

// An outline as drawing commands, in whatever coordinates its maker chose (the bezel's are
// normalised: the longer side is 1.0, y grows downwards).
struct VectorPath {
    struct Point {
        double x = 0;
        double y = 0;
        bool operator==(const Point&) const = default;
    };
    struct MoveTo {
        Point point;
        bool operator==(const MoveTo&) const = default;
    };
    struct LineTo {
        Point point;
        bool operator==(const LineTo&) const = default;
    };
    struct CurveTo {
        Point point;
        Point control1;
        Point control2;
        bool operator==(const CurveTo&) const = default;
    };
    struct Close {
        bool operator==(const Close&) const = default;
    };
    using Element = std::variant<MoveTo, LineTo, CurveTo, Close>;

    std::vector<Element> elements;

    bool empty() const { return elements.empty(); }
    bool operator==(const VectorPath&) const = default;
};

} // namespace vorlix
