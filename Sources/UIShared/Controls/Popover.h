#pragma once

#include <QWidget>

namespace vorlix {

// Where a popover opens against its trigger.
enum class PopoverEdge { below, above };

// Shows `content` as a frameless popup anchored to `trigger`: on the side asked for unless only
// the other has room on the screen, centred on the trigger but kept over the trigger's window
// where it fits across it, and on the trigger's screen. The popup closes on Escape or a click outside, whatever kind of widget the
// content is; the content is deleted when it closes. Main thread.
void showPopover(QWidget* content, QWidget* trigger, PopoverEdge edge = PopoverEdge::below);

} // namespace vorlix
