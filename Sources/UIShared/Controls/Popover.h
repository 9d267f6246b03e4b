#pragma once

#include <QWidget>

namespace vorlix {

// Where a popover opens against its trigger.
enum class PopoverEdge { below, above };

// Shows `content` as a frameless popup anchored to `trigger`, centred on it and kept on the
// trigger's screen. The popup closes on Escape or a click outside, whatever kind of widget the
// content is; the content is deleted when it closes. Main thread.
void showPopover(QWidget* content, QWidget* trigger, PopoverEdge edge = PopoverEdge::below);

} // namespace vorlix
