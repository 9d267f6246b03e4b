#pragma once

#include "Simulator/PrivateSimulatorBridge/CoreAXPlatformElement.h"

#include <QAccessibleWidget>
#include <QPointer>

#include <optional>
#include <vector>

namespace vorlix {

class SimulatorBridgePlatformView;

// One element of the simulated screen, a child of the embedded view's interface: its role,
// label and frame as the translator's platform element gives them.
class SimulatorAccessibleElement final : public QAccessibleInterface {
public:
    SimulatorAccessibleElement(SimulatorBridgePlatformView* view, CoreAXPlatformElement element);

    // What makes two answers of the translator the same element to a client.
    struct Key {
        std::string role;
        std::string label;
        QRect frame;
        bool operator==(const Key&) const = default;
    };
    const Key& key() const { return m_key; }
    void replaceElement(CoreAXPlatformElement element);
    static Key keyOf(const CoreAXPlatformElement& element);

    bool isValid() const override;
    QObject* object() const override { return nullptr; }
    QWindow* window() const override;
    QAccessibleInterface* focusChild() const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override;
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text type) const override;
    void setText(QAccessible::Text, const QString&) override { }
    QRect rect() const override { return m_key.frame; }
    QAccessible::Role role() const override;
    QAccessible::State state() const override;

private:
    QPointer<SimulatorBridgePlatformView> m_view;
    CoreAXPlatformElement m_element;
    Key m_key;
};

// The embedded view's Qt accessibility interface, which Qt publishes on AT-SPI for the
// desktop's screen readers: a grouping described by its content subrole, whose children and hit
// tests are the device's elements while the view has an accessibility bridge, else the
// widget's own. Children are kept across queries while the device's answer names the same
// elements, so a client's references stay valid.
class SimulatorBridgeAccessible final : public QAccessibleWidget {
public:
    explicit SimulatorBridgeAccessible(SimulatorBridgePlatformView* view);
    ~SimulatorBridgeAccessible() override;

    // Makes Qt build this interface for every embedded view; once per process.
    static void install();

    QAccessible::Role role() const override { return QAccessible::Grouping; }
    QString text(QAccessible::Text type) const override;
    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;

private:
    SimulatorBridgePlatformView* view() const;
    // The device's elements as child interfaces; none when the view has no answer of its own.
    const std::vector<SimulatorAccessibleElement*>* deviceChildren() const;
    void release(SimulatorAccessibleElement* element) const;

    mutable std::vector<SimulatorAccessibleElement*> m_children;
    mutable bool m_hasDeviceChildren = false;
};

} // namespace vorlix
