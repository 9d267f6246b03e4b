/*
 * Packs a simulator error into feedback material: a text with the error and its cause, and a PNG
 * of a window. The snapshot helpers return an empty list when a step fails, so the item is still
 * made without a picture.
 */
#include "App/Feedback/SimulatorFeedbackItem.h"

#include <QApplication>
#include <QBuffer>
#include <QPixmap>
#include <QScreen>
#include <QWidget>
#include <QWindow>

namespace vorlix {

// The picture is taken while the item is constructed, so it shows the window as it is at that
// moment.
SimulatorFeedbackItem::SimulatorFeedbackItem(const SimulatorHostError& error) : SimulatorFeedbackItem(error, keyWindowSnapshotImages())
{ }

SimulatorFeedbackItem::SimulatorFeedbackItem(const SimulatorHostError& error, std::vector<FeedbackImage> snapshot)
    : appendedDescription(diagnosticText(error))
    , images(std::move(snapshot))
{ }

std::string SimulatorFeedbackItem::diagnosticText(const SimulatorHostError& error)
{
    std::string text = "App preview simulator host error\n\n**Error:**\n";
    text += error.displayDescription();
    text += "\n\n**Underlying error:**\n";
    text += error.underlyingError() ? error.underlyingError()->detailedDescription() : "nil";
    return text;
}

std::vector<FeedbackImage> keyWindowSnapshotImages()
{
    QWidget* window = QApplication::activeWindow();
    if (!window) {
        // With no active window, the first visible top-level one that is neither a popup nor a
        // tooltip stands in.
        for (QWidget* candidate : QApplication::topLevelWidgets()) {
            if (candidate->isWindow() && candidate->isVisible() && candidate->windowType() != Qt::Popup
                && candidate->windowType() != Qt::ToolTip) {
                window = candidate;
                break;
            }
        }
    }
    return window ? windowSnapshotImages(window) : std::vector<FeedbackImage> {};
}

std::vector<FeedbackImage> windowSnapshotImages(QWidget* window)
{
    // Checked before winId(), which would create a native window for a widget that has none.
    if (!window || !window->windowHandle())
        return {};
    QScreen* screen = window->windowHandle()->screen();
    if (!screen)
        return {};
    // The window's own contents by its id: no frame, no shadow, nothing of other windows.
    QPixmap capture = screen->grabWindow(window->winId());
    if (capture.isNull())
        return {};
    // Sets the scale only; the number of pixels stays the same.
    capture.setDevicePixelRatio(window->devicePixelRatioF());
    QByteArray png;
    QBuffer buffer(&png);
    if (!buffer.open(QIODevice::WriteOnly) || !capture.toImage().save(&buffer, "PNG") || png.isEmpty())
        return {};
    return { FeedbackImage { ImageMediaType::png, Data(png.begin(), png.end()) } };
}

} // namespace vorlix
