#include "SimulatorViews/SimulatorBridgePlatformView.h"

#include "Simulator/Models/MacKeyCodeMapping.h"

#include <QKeyEvent>
#include <QWheelEvent>

#include <array>

// Typing into the simulator: every key with a HID usage goes to the device, modifiers included.
// Command shortcuts stay with the application, except Command-A, -X, -C and -V, which the
// simulated app gets.

namespace vorlix {

namespace {

// The keys A, X, C and V by position.
constexpr std::array<std::uint16_t, 4> commandEditingKeyCodes { 0, 7, 8, 9 };

enum class ModifierFlag { command, shift, capsLock, option, control };

// The nine modifier keys, 54 to 62, and the flag that says whether each is down.
std::optional<ModifierFlag> modifierFlag(std::uint16_t keyCode)
{
    switch (keyCode) {
    case 54:
    case 55: return ModifierFlag::command;
    case 56:
    case 60: return ModifierFlag::shift;
    case 57: return ModifierFlag::capsLock;
    case 58:
    case 61: return ModifierFlag::option;
    case 59:
    case 62: return ModifierFlag::control;
    default: return std::nullopt;
    }
}

std::optional<std::uint16_t> macKeyCode(const QKeyEvent* event)
{
    const auto evdev = EvdevKeyMapping::evdevCodeOfScanCode(event->nativeScanCode());
    return evdev ? EvdevKeyMapping::macKeyCode(*evdev) : std::nullopt;
}

bool commandHeld(Qt::KeyboardModifiers modifiers)
{
    return modifiers.testFlag(Qt::ControlModifier);
}

// Shift, Control, Option and Command, exactly Command.
bool onlyCommand(Qt::KeyboardModifiers modifiers)
{
    return (modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) == Qt::ControlModifier;
}

} // namespace

bool SimulatorBridgePlatformView::hasKeyboardFocus() const
{
    return m_inputDevice && window() && window()->focusWidget() == this;
}

bool SimulatorBridgePlatformView::handlesAsKeyEquivalent(const QKeyEvent* event) const
{
    const auto keyCode = macKeyCode(event);
    return keyCode && onlyCommand(event->modifiers())
        && std::ranges::find(commandEditingKeyCodes, *keyCode) != commandEditingKeyCodes.end();
}

void SimulatorBridgePlatformView::sendKey(HIDEvent::Kind kind, std::uint16_t keyCode)
{
    const std::shared_ptr<HIDClient> client = m_hidClient;
    if (!client)
        return;
    if (const auto usage = MacKeyCodeMapping::hidUsage(keyCode))
        sendHIDEvent({ kind, {}, {}, *usage }, client);
}

void SimulatorBridgePlatformView::performKeyEquivalent(const QKeyEvent* event, std::uint16_t keyCode)
{
    // One press and release per combination: repeats, and the key's own later events, are
    // swallowed until it comes up.
    if (m_activeCommandEditingKeyCodes.contains(keyCode) || event->isAutoRepeat())
        return;
    m_activeCommandEditingKeyCodes.insert(keyCode);
    if (!m_hidClient)
        return;
    sendKey(HIDEvent::Kind::keyDown, keyCode);
    if (m_hidClient)
        sendKey(HIDEvent::Kind::keyUp, keyCode);
}

void SimulatorBridgePlatformView::flagsChanged(std::uint16_t keyCode, bool pressed)
{
    const ModifierFlag flag = *modifierFlag(keyCode);
    bool down = false;
    if (flag == ModifierFlag::capsLock) {
        // The lock turns on with one press and off with the next; releases say nothing.
        if (!pressed)
            return;
        m_capsLockOn = !m_capsLockOn;
        down = m_capsLockOn;
    } else {
        if (pressed)
            m_modifierKeysDown.insert(keyCode);
        else
            m_modifierKeysDown.erase(keyCode);
        // The flag stays set while either key of the pair is down.
        down = std::ranges::any_of(m_modifierKeysDown, [&](std::uint16_t held) { return modifierFlag(held) == flag; });
    }
    if (m_hidClient)
        sendKey(down ? HIDEvent::Kind::keyDown : HIDEvent::Kind::keyUp, keyCode);
}

void SimulatorBridgePlatformView::modifierKeyEvent(QKeyEvent* event, std::uint16_t keyCode, bool pressed)
{
    if (!event->isAutoRepeat())
        flagsChanged(keyCode, pressed);
    // Option and Shift show, move or hide the two-finger markers at once.
    updateMultiTouchOverlay(pointerInput(event->modifiers()));
    event->accept();
}

void SimulatorBridgePlatformView::keyPressEvent(QKeyEvent* event)
{
    const auto keyCode = macKeyCode(event);
    if (keyCode && m_activeCommandEditingKeyCodes.contains(*keyCode)) {
        event->accept();
        return;
    }
    if (!hasKeyboardFocus()) {
        event->ignore();
        return;
    }
    if (keyCode && modifierFlag(*keyCode)) {
        modifierKeyEvent(event, *keyCode, true);
        return;
    }
    if (keyCode && handlesAsKeyEquivalent(event)) {
        performKeyEquivalent(event, *keyCode);
        event->accept();
        return;
    }
    if (commandHeld(event->modifiers())) {
        // Every other Command shortcut is the application's.
        event->ignore();
        return;
    }
    // Keys without a usage, and every key without a client, are swallowed all the same.
    if (keyCode)
        sendKey(HIDEvent::Kind::keyDown, *keyCode);
    event->accept();
}

void SimulatorBridgePlatformView::keyReleaseEvent(QKeyEvent* event)
{
    const auto keyCode = macKeyCode(event);
    if (keyCode && m_activeCommandEditingKeyCodes.contains(*keyCode)) {
        if (!event->isAutoRepeat())
            m_activeCommandEditingKeyCodes.erase(*keyCode);
        event->accept();
        return;
    }
    if (!hasKeyboardFocus()) {
        event->ignore();
        return;
    }
    if (keyCode && modifierFlag(*keyCode)) {
        modifierKeyEvent(event, *keyCode, false);
        return;
    }
    if (commandHeld(event->modifiers())) {
        event->ignore();
        return;
    }
    // A held key repeats as more key-downs and comes up once: the releases X11 puts between
    // the repeats are not the key coming up.
    if (keyCode && !event->isAutoRepeat())
        sendKey(HIDEvent::Kind::keyUp, *keyCode);
    event->accept();
}

void SimulatorBridgePlatformView::focusOutEvent(QFocusEvent* event)
{
    // Whatever is released meanwhile goes to another view.
    m_modifierKeysDown.clear();
    QWidget::focusOutEvent(event);
}

void SimulatorBridgePlatformView::wheelEvent(QWheelEvent* event)
{
    const auto rect = displayRect();
    if (m_supportsDigitalCrown && m_inputDevice && m_hidClient && rect && rect->contains(event->position())) {
        // Pixels from a touchpad, notches from a wheel (one per line, as the Mac counts them).
        const double deltaY = !event->pixelDelta().isNull() ? event->pixelDelta().y() : event->angleDelta().y() / 120.0;
        if (deltaY != 0) {
            sendHIDEvent({ HIDEvent::Kind::digitalCrown, {}, {}, 0, -deltaY }, m_hidClient);
            event->accept();
            return;
        }
    }
    event->ignore();
}

} // namespace vorlix
