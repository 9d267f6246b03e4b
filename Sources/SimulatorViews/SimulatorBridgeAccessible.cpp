/*
 * Presents the simulated screen's elements to Qt as child interfaces of the embedded view. A
 * factory creates the view's interface, which asks the view for the device's elements and wraps
 * each in a child registered with Qt's accessibility cache. Counting children reads the device
 * again, while lookups by index use the list from the last reading. Elements are recognised
 * between readings by role, label and frame. Without an answer from the device, the plain widget
 * behaviour applies.
 */
#include "SimulatorViews/SimulatorBridgeAccessible.h"

#include "SimulatorViews/SimulatorBridgePlatformView.h"

#include <QCoreApplication>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace vorlix {

namespace {

// No frame gives an empty rectangle, and a missing or non-finite number counts as 0, as infinity
// or NaN has no integer form. Rounding goes outward: x 10.4 with width 20.2 spans 10.4 to 30.6 and
// becomes x 10, width 21.
QRect frameOf(const CoreAXPlatformElement& element)
{
    const auto frame = element.frame();
    if (!frame)
        return {};
    const auto number = [&](std::string_view key) {
        const auto it = frame->find(key);
        const auto value = it == frame->end() ? std::nullopt : bridge::doubleValue(it->second);
        return value && std::isfinite(*value) ? *value : 0.0;
    };
    return QRectF(number("x"), number("y"), number("width"), number("height")).toAlignedRect();
}

// Returning nullptr tells Qt that this factory doesn't serve the class, so it goes on looking
// elsewhere.
QAccessibleInterface* makeInterface(const QString& className, QObject* object)
{
    auto* view = qobject_cast<SimulatorBridgePlatformView*>(object);
    if (!view || className != QLatin1String(SimulatorBridgePlatformView::staticMetaObject.className()))
        return nullptr;
    return new SimulatorBridgeAccessible(view);
}

} // namespace

SimulatorAccessibleElement::SimulatorAccessibleElement(SimulatorBridgePlatformView* view, CoreAXPlatformElement element)
    : m_view(view)
    , m_element(std::move(element))
    , m_key(keyOf(m_element))
{ }

// A missing role or label is treated like an empty one. Two elements that agree in all three parts
// have equal keys, which deviceChildren has to allow for.
SimulatorAccessibleElement::Key SimulatorAccessibleElement::keyOf(const CoreAXPlatformElement& element)
{
    return { element.role().value_or(std::string()), element.label().value_or(std::string()), frameOf(element) };
}

void SimulatorAccessibleElement::replaceElement(CoreAXPlatformElement element)
{
    m_element = std::move(element);
    m_key = keyOf(m_element);
}

// Depends on the view having a bridge at all, not on the bridge this element came from.
bool SimulatorAccessibleElement::isValid() const
{
    return m_view && m_view->accessibilityBridge();
}

QWindow* SimulatorAccessibleElement::window() const
{
    return m_view && m_view->window() ? m_view->window()->windowHandle() : nullptr;
}

QAccessibleInterface* SimulatorAccessibleElement::parent() const
{
    return m_view ? QAccessible::queryAccessibleInterface(m_view.data()) : nullptr;
}

QString SimulatorAccessibleElement::text(QAccessible::Text type) const
{
    return type == QAccessible::Name ? QString::fromStdString(m_key.label) : QString();
}

QAccessible::Role SimulatorAccessibleElement::role() const
{
    if (m_key.role == "AXStaticText")
        return QAccessible::StaticText;
    if (m_key.role == "AXButton")
        return QAccessible::Button;
    if (m_key.role == "AXApplication")
        return QAccessible::Application;
    // Every role not named above is reported as a plain client area.
    return QAccessible::Client;
}

// Visibility follows the embedded view; the element's own frame plays no part.
QAccessible::State SimulatorAccessibleElement::state() const
{
    QAccessible::State state;
    state.invisible = !m_view || !m_view->isVisible();
    return state;
}

SimulatorBridgeAccessible::SimulatorBridgeAccessible(SimulatorBridgePlatformView* view) : QAccessibleWidget(view, QAccessible::Grouping)
{ }

SimulatorBridgeAccessible::~SimulatorBridgeAccessible()
{
    // At the application's end the cache deletes what is left itself.
    if (QCoreApplication::closingDown())
        return;
    for (SimulatorAccessibleElement* element : m_children)
        release(element);
}

void SimulatorBridgeAccessible::install()
{
    // The static's initialiser runs once, so repeated calls don't register the factory again.
    static const bool installed = [] {
        QAccessible::installFactory(makeInterface);
        return true;
    }();
    (void)installed;
}

SimulatorBridgePlatformView* SimulatorBridgeAccessible::view() const
{
    return static_cast<SimulatorBridgePlatformView*>(widget());
}

QString SimulatorBridgeAccessible::text(QAccessible::Text type) const
{
    if (type == QAccessible::Description)
        return QString::fromLatin1(
            SimulatorBridgePlatformView::accessibilitySubrole.data(), qsizetype(SimulatorBridgePlatformView::accessibilitySubrole.size()));
    return QAccessibleWidget::text(type);
}

void SimulatorBridgeAccessible::release(SimulatorAccessibleElement* element) const
{
    // The cache owns registered interfaces, so they are deleted through their id and not with
    // delete. The pointer is dangling afterwards.
    QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(element));
}

// Reads the device's elements and reconciles them with the last list. With A and B held and an
// answer of B and C, B keeps its interface, C gets a new one and A is released, leaving B, C in
// the device's order.
const std::vector<SimulatorAccessibleElement*>* SimulatorBridgeAccessible::deviceChildren() const
{
    const auto elements = isValid() ? view()->accessibilityChildren() : std::nullopt;
    m_hasDeviceChildren = elements.has_value();
    std::vector<SimulatorAccessibleElement*> kept;
    std::vector<SimulatorAccessibleElement*> old = std::exchange(m_children, {});
    if (elements) {
        for (const CoreAXPlatformElement& element : *elements) {
            const auto key = SimulatorAccessibleElement::keyOf(element);
            const auto same = std::ranges::find_if(old, [&](const SimulatorAccessibleElement* e) { return e && e->key() == key; });
            if (same != old.end()) {
                (*same)->replaceElement(element);
                // The slot is nulled so that one old interface serves one element: of two
                // identical buttons, the second takes the next match or gets a new interface.
                // Whatever is still non-null after the loop is released.
                kept.push_back(std::exchange(*same, nullptr));
                continue;
            }
            auto* made = new SimulatorAccessibleElement(view(), element);
            QAccessible::registerAccessibleInterface(made);
            kept.push_back(made);
        }
    }
    for (SimulatorAccessibleElement* gone : old)
        if (gone)
            release(gone);
    m_children = std::move(kept);
    // An empty device answer still returns the list, so the count is 0 and not the widget's own.
    return m_hasDeviceChildren ? &m_children : nullptr;
}

int SimulatorBridgeAccessible::childCount() const
{
    // Counting refreshes the list, so it can renumber children and release interfaces the device
    // no longer names.
    if (const auto* children = deviceChildren())
        return int(children->size());
    return QAccessibleWidget::childCount();
}

QAccessibleInterface* SimulatorBridgeAccessible::child(int index) const
{
    // The children a client counted last: asking the device again for each would renumber them.
    const bool counted = m_hasDeviceChildren && view()->accessibilityBridge();
    const auto* children = counted ? &m_children : deviceChildren();
    if (!children)
        return QAccessibleWidget::child(index);
    return index >= 0 && std::size_t(index) < children->size() ? (*children)[std::size_t(index)] : nullptr;
}

int SimulatorBridgeAccessible::indexOfChild(const QAccessibleInterface* child) const
{
    // Searches the last list without asking the device, so the index agrees with what child()
    // returns for it.
    const auto it = std::ranges::find(m_children, child);
    if (it != m_children.end())
        return int(it - m_children.begin());
    return QAccessibleWidget::indexOfChild(child);
}

QAccessibleInterface* SimulatorBridgeAccessible::childAt(int x, int y) const
{
    if (isValid()) {
        if (const auto element = view()->accessibilityHitTest(QPointF(x, y))) {
            const auto key = SimulatorAccessibleElement::keyOf(*element);
            const auto find
                = [&] { return std::ranges::find_if(m_children, [&](const SimulatorAccessibleElement* e) { return e->key() == key; }); };
            auto it = find();
            // A miss may only mean the list is older than the hit, so it is refreshed once. The
            // search must then run again from the start, as the refresh replaces the vector and
            // invalidates the iterator.
            if (it == m_children.end()) {
                deviceChildren();
                it = find();
            }
            if (it != m_children.end())
                return *it;
        }
    }
    // Also reached when the hit element isn't in the refreshed list, which holds only the
    // application's direct children.
    return QAccessibleWidget::childAt(x, y);
}

} // namespace vorlix
