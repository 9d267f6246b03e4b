/*
 * Builds the labelled buttons and gives push buttons a prominent or bordered look. The look is
 * kept as a dynamic property beside the palette, so buttonProminence() can read it back from any
 * QPushButton. The fixed styles set it once through applyProminence(); the adaptive style attaches
 * an event filter that sets it again as the window's activation changes.
 */
#include "UIShared/Controls/StandardButtons.h"

#include "Graphics/Symbols/Icons.h"
#include "UIShared/Theme/Theme.h"

#include <QEvent>

namespace vorlix {

namespace {

constexpr const char* prominenceProperty = "vorlixProminence";

void applyProminence(QPushButton* button, ButtonProminence prominence)
{
    button->setProperty(prominenceProperty, static_cast<int>(prominence));
    // Starting from an empty palette drops accent colours set earlier, so a button going from
    // prominent to bordered takes its inherited colours again.
    QPalette palette = QPalette();
    if (prominence == ButtonProminence::Prominent) {
        const Theme theme = Theme::current();
        palette.setColor(QPalette::Button, theme.color(Theme::Role::Accent));
        palette.setColor(QPalette::ButtonText, theme.color(Theme::Role::AccentText));
    }
    button->setPalette(palette);
}

// Restyles its button whenever the button's window gains or loses activation.
class ActivationFollower : public QObject {
public:
    // Parented to the button, so the filter lives as long as the button and m_button stays valid.
    explicit ActivationFollower(QPushButton* button) : QObject(button), m_button(button) { button->installEventFilter(this); }

    void refresh()
    {
        const auto* window = m_button->window();
        applyProminence(m_button, window && window->isActiveWindow() ? ButtonProminence::Prominent : ButtonProminence::Bordered);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Show and ParentChange are included because the button may have been styled before it was
        // placed in its final window.
        if (watched == m_button && (event->type() == QEvent::WindowActivate || event->type() == QEvent::WindowDeactivate || event->type() == QEvent::Show || event->type() == QEvent::ParentChange))
            refresh();
        // The event is only observed; returning true would keep it from the button.
        return false;
    }

private:
    QPushButton* m_button;
};

} // namespace

StandardButton::StandardButton(const QString& title, ButtonRole role, std::function<void()> action, QWidget* parent)
    : QPushButton(title, parent), m_role(role)
{
    setAccessibleName(title);
    // In a QDialog push buttons are auto-default, and Enter could press one of these unasked.
    setAutoDefault(false);
    connect(this, &QPushButton::clicked, this, [action = std::move(action)] {
        // Calling an empty std::function throws, so a button without an action does nothing.
        if (action)
            action();
    });
}

ConfirmButton::ConfirmButton(std::optional<QString> title, std::function<void()> action, QWidget* parent)
    : StandardButton(title.value_or("Done"), ButtonRole::None, std::move(action), parent)
{
}

CloseButton::CloseButton(std::function<void()> action, QWidget* parent) : StandardButton("Done", ButtonRole::None, std::move(action), parent) { }

CancelButton::CancelButton(std::function<void()> action, QWidget* parent) : StandardButton("Cancel", ButtonRole::Cancel, std::move(action), parent) { }

ShareButton::ShareButton(const QString& title, std::function<void()> action, QWidget* parent)
    : StandardButton(title, ButtonRole::None, std::move(action), parent)
{
    setIcon(symbolIcon("square.and.arrow.up", Theme::current().color(Theme::Role::Text)));
}

// The icon is drawn in a fixed colour, so it has to be made anew when the palette changes.
void ShareButton::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange)
        setIcon(symbolIcon("square.and.arrow.up", Theme::current().color(Theme::Role::Text)));
    StandardButton::changeEvent(event);
}

void adaptiveProminentButtonStyle(QPushButton* button)
{
    // A second call would otherwise attach a second filter doing the same work.
    if (button->property("vorlixAdaptiveProminence").toBool())
        return;
    button->setProperty("vorlixAdaptiveProminence", true);
    (new ActivationFollower(button))->refresh();
}

// Doesn't detach an adaptive follower: on a button that has one, the next activation change sets
// the look again.
void prominentButtonStyleByOS(QPushButton* button)
{
    applyProminence(button, ButtonProminence::Prominent);
}

void glassButtonStyleByOS(QPushButton* button)
{
    applyProminence(button, ButtonProminence::Bordered);
}

// A button never styled has no such property; it reads as 0, which is Bordered.
ButtonProminence buttonProminence(const QPushButton* button)
{
    return static_cast<ButtonProminence>(button->property(prominenceProperty).toInt());
}

} // namespace vorlix
