#pragma once

#include "UIShared/Bindings/StateOrBinding.h"

#include <optional>

namespace vorlix {

// The rules of a resizable panel at one edge of a view, apart from its widgets: the length
// it asks for, how a drag on a handle moves it and collapses it, what a double click does and
// which directions the pointer offers. ResizablePanel draws it. Lengths are in points. Main
// thread.
class ResizablePanelModifier {
public:
    enum class Edge { Top, Bottom, Leading, Trailing };
    enum class Direction { Grow, Shrink };

    struct ResizeGestureState {
        double initialLength = 0;
        double translation = 0;
        double lastMeasuredLength = 0;
        bool isPhysicallyStopped = false;
    };

    struct Options {
        std::optional<double> minLength;
        std::optional<double> maxLength;
        bool isCollapsible = false;
        bool isEnabled = true;
    };

    // Absent bindings make the modifier keep its own length (from 0) and expansion (from true).
    ResizablePanelModifier(Edge edge, std::optional<Binding<double>> length, std::optional<Binding<bool>> isExpanded, Options options);

    Edge edge() const { return m_edge; }
    bool isVertical() const { return m_edge == Edge::Top || m_edge == Edge::Bottom; }
    const Options& options() const { return m_options; }
    StateOrBinding<double>& length() { return m_length; }
    StateOrBinding<bool>& isExpanded() { return m_isExpanded; }
    const std::optional<ResizeGestureState>& resizeGestureState() const { return m_gesture; }

    double effectiveLength() const;
    bool isShown() const { return m_isExpanded.value() && m_options.isEnabled; }
    bool canGrow() const;
    bool canShrink() const;
    // The directions the pointer offers over a handle; may be neither.
    bool allows(Direction direction) const { return direction == Direction::Grow ? canGrow() : canShrink(); }

    // A drag moved by `delta` (in screen points) from where it began.
    void dragChanged(double deltaX, double deltaY);
    void dragEnded() { m_gesture.reset(); }
    // The panel's length as laid out; kept only while a drag is in progress.
    void measuredLengthChanged(double measured);
    void doubleClicked();

private:
    double minimum() const { return m_options.minLength.value_or(0); }

    Edge m_edge;
    StateOrBinding<double> m_length;
    StateOrBinding<bool> m_isExpanded;
    Options m_options;
    std::optional<ResizeGestureState> m_gesture;
};

} // namespace vorlix
