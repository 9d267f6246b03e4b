#pragma once

#include "ProjectProtocol/Protocol/ProtocolCompatibility.h"
#include "Service/Relay/RelayHostDeviceType.h"

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class QLabel;
class QToolButton;

namespace vorlix {

// The sidebar row of a machine found through the relay: its name (as the relay gives it,
// plain text) beside the symbol of its kind, and a button at the end: a red warning at all
// times for a machine this build cannot talk to, else an info button while the pointer is over
// the row when its protocol versions are known. Either button opens the host-info popover
// without changing the sidebar's selection. Main thread.
class DiscoveredHostRow : public QWidget {
public:
    DiscoveredHostRow(std::string name, std::optional<RelayHostDeviceType> deviceType, std::optional<std::int64_t> minProtocolVersion,
        std::optional<std::int64_t> maxProtocolVersion, QWidget* parent = nullptr);

    static QString deviceSymbol(std::optional<RelayHostDeviceType> deviceType);

    const ProtocolCompatibility& compatibility() const { return m_compatibility; }
    bool isHovering() const { return m_isHovering; }
    // The trailing button, when one shows now.
    QToolButton* trailingButton() const;
    // The popover's content while it is open.
    QWidget* popover() const { return m_popover; }
    void showPopover();

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void refreshButton();

    std::string m_name;
    ProtocolCompatibility m_compatibility;
    bool m_isHovering = false;
    QToolButton* m_button = nullptr;
    QPointer<QWidget> m_popover;
};

// What the host-info popover says: why a machine cannot be reached, or its protocol versions
// after a green check, or nothing. 300 points wide, growing to fit.
std::unique_ptr<QWidget> hostInfoPopover(const std::string& hostName, const ProtocolCompatibility& compatibility);

// The detail of a machine whose protocol range rules a connection out.
std::unique_ptr<QWidget> incompatibleHostView(const std::string& hostName, const ProtocolCompatibility& compatibility);

} // namespace vorlix
