#pragma once

#include "UIShared/Bindings/StateOrBinding.h"

#include <QPointer>
#include <QToolButton>

#include <functional>

#include <QDialog>

namespace vorlix {

// A small round question-mark button ("More Information") that opens a sheet with the
// caller's explanatory content; closing the sheet sets the flag back, so one press opens it
// again. The flag is the button's own unless the caller hands in a binding. Main thread.
class SettingsHelpButton : public QToolButton {
    Q_OBJECT
public:
    // makeHelpContent builds the sheet's content each time it opens.
    explicit SettingsHelpButton(std::function<QWidget*()> makeHelpContent, QWidget* parent = nullptr);
    ~SettingsHelpButton() override;

    StateOrBinding<bool>& showHelpContent() { return m_showHelpContent; }
    QDialog* sheet() const { return m_sheet; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void follow();

    std::function<QWidget*()> m_makeHelpContent;
    StateOrBinding<bool> m_showHelpContent { false };
    QPointer<QDialog> m_sheet;
};

} // namespace vorlix
