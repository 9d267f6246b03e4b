#pragma once

#include "Base/Observation/Observable.h"

#include <QDBusConnection>
#include <QDBusVariant>
#include <QObject>

#include <cstdint>
#include <optional>

namespace vorlix {

// Whether the desktop is light or dark, for the views that follow it. The desktop portal's
// "color-scheme" setting answers where there is one (and tells of every switch); without a
// portal, or when it states no preference, the application palette's lightness decides, read
// again whenever the palette changes. Starts light until the first reading. Main thread.
class SystemColorSchemeMonitor : public QObject {
    Q_OBJECT
public:
    enum class Scheme { light, dark };

    // The one monitor of the process, on the session bus; made on first use.
    static SystemColorSchemeMonitor& shared();
    // A monitor of the portal on another bus; none reached when the address is empty.
    explicit SystemColorSchemeMonitor(const QString& busAddress, QObject* parent = nullptr);
    ~SystemColorSchemeMonitor() override;

    Scheme scheme() const { return m_scheme.value(); }
    const Observable<Scheme>& schemeChanges() const { return m_scheme; }

    // Reads the appearance again: the palette at once, the portal's answer when it comes.
    void update();
    // The portal's value of "color-scheme" (1 dark, 2 light, anything else no preference).
    static std::optional<Scheme> schemeOfPortalValue(std::uint32_t value);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void portalSettingChanged(const QString& settingNamespace, const QString& key, const QDBusVariant& value);

private:
    struct SessionBus { };
    explicit SystemColorSchemeMonitor(SessionBus);
    void start();
    void readPortal();
    void apply();

    QDBusConnection m_bus;
    QString m_connectionName;
    // The portal's last stated preference; none without a portal or a preference.
    std::optional<Scheme> m_portalScheme;
    Observable<Scheme> m_scheme { Scheme::light };
};

} // namespace vorlix
