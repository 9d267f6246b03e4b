#pragma once

#include "App/Kit/AppSettingsTab.h"

#include <QAbstractButton>

namespace vorlix {

// "Account Settings" along the bottom of the home view's sidebar: opens the settings window on
// the account pane. A plain row across the sidebar's width that lights up under the pointer and
// darkens while pressed. Main thread.
class SettingsButton final : public QAbstractButton {
public:
    explicit SettingsButton(OpenSettingsAction openSettings, QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    OpenSettingsAction m_openSettings;
    bool m_isHovering = false;
};

} // namespace vorlix
