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
    // Closes the sheet the content is shown in; harmless once it has closed.
    using Dismiss = std::function<void()>;
    // Builds the sheet's content each time it opens, given the sheet's dismiss action.
    using ContentFactory = std::function<QWidget*(Dismiss dismiss)>;

    explicit SettingsHelpButton(ContentFactory makeHelpContent, QWidget* parent = nullptr);
    ~SettingsHelpButton() override;

    StateOrBinding<bool>& showHelpContent() { return m_showHelpContent; }
    QDialog* sheet() const { return m_sheet; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void follow();

    ContentFactory m_makeHelpContent;
    StateOrBinding<bool> m_showHelpContent { false };
    QPointer<QDialog> m_sheet;
};

} // namespace vorlix
