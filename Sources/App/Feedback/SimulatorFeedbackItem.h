#pragma once

#include "Base/Core/UUID.h"
#include "Service/Records/ContentBlockParam.h"
#include "Simulator/Models/SimulatorHostError.h"

#include <string>
#include <vector>

class QWidget;

namespace vorlix {

// A prefilled report of an app-preview failure: the failure in Markdown and a PNG snapshot of
// the application's active window, both taken when the user asks to send feedback, before the
// form covers the window. Each report has an identifier of its own, so a later report opens a
// new form. The snapshot is the user's screen and is never logged. Main thread.
struct SimulatorFeedbackItem {
    UUID id = UUID::random();
    std::string appendedDescription;
    // Empty, or the window snapshot.
    std::vector<FeedbackImage> images;

    // Takes the snapshot now.
    explicit SimulatorFeedbackItem(const SimulatorHostError& error);
    SimulatorFeedbackItem(const SimulatorHostError& error, std::vector<FeedbackImage> snapshot);

    // The error, then its underlying error ("nil" without one), with no line feed at the end.
    static std::string diagnosticText(const SimulatorHostError& error);

    bool operator==(const SimulatorFeedbackItem& other) const { return id == other.id; }
};

// The application's active window, else its first visible top-level window, as one PNG image;
// empty when there is no such window or any step of the capture fails. Only this application's
// own windows are ever captured.
std::vector<FeedbackImage> keyWindowSnapshotImages();
// The same for one window.
std::vector<FeedbackImage> windowSnapshotImages(QWidget* window);

} // namespace vorlix
