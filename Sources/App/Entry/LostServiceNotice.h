#pragma once

#include <QMessageBox>
#include <QObject>
#include <QPointer>

namespace vorlix {

class LocalServiceLease;

// The application's word that its local service went: a window of its own, shown each time the
// lease loses a proven service and closed once a service of this user's has proved itself
// again, there or at another port. While it shows, nothing goes to the service's port, the
// turns under way have been stopped and no new one starts. Main thread; the lease outlives it.
class LostServiceNotice : public QObject {
public:
    static constexpr const char* windowTitle = "Local service gone";
    static constexpr const char* text = "The local service went away";
    static constexpr const char* informativeText
        = "Nothing is sent to its port until a service of yours proves itself: what listens there now may be another program. "
          "The turns under way were stopped; what they did is kept.\n\nStart Vorlix again to start the service; Vorlix goes on "
          "with it without a restart.";

    explicit LostServiceNotice(LocalServiceLease& lease);
    ~LostServiceNotice() override;

private:
    void lost();

    LocalServiceLease& m_lease;
    QPointer<QMessageBox> m_notice;
};

} // namespace vorlix
