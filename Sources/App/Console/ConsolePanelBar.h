#pragma once

#include "UIShared/Bindings/Binding.h"

#include <QColor>
#include <QToolButton>
#include <QWidget>

class QFrame;

namespace vorlix {

// Shows or hides the console. Its symbol carries a badge while the console is hidden and has
// output the user has not seen; its first layer takes the accent while the console is shown or
// has unseen output, its second while the console is shown. Main thread.
class ToggleConsolePanelButton final : public QToolButton {
public:
    ToggleConsolePanelButton(Binding<bool> isExpanded, bool showsUnreadIndicator, QWidget* parent = nullptr);

    void setShowsUnreadIndicator(bool showsUnreadIndicator);
    QString symbolName() const;
    QColor firstLayerColor() const;
    QColor secondLayerColor() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    Binding<bool> m_isExpanded;
    bool m_showsUnreadIndicator;
    ObservableSubscription m_watch;
};

// The console's bar, always shown along the bottom of the detail: a divider, a row with the
// caller's leading view, an empty middle and the toggle button, and a divider that shows only
// while the console is expanded. The dividers and the middle are where drags resize the
// console. It keeps its own height whatever room it is given. Main thread.
class ConsolePanelBar final : public QWidget {
public:
    ConsolePanelBar(QWidget* appPreviewSlotPicker, Binding<bool> isExpanded, bool showsUnreadIndicator, QWidget* parent = nullptr);

    void setShowsUnreadIndicator(bool showsUnreadIndicator) { m_toggle->setShowsUnreadIndicator(showsUnreadIndicator); }
    ToggleConsolePanelButton* toggleButton() const { return m_toggle; }
    QFrame* topDivider() const { return m_top; }
    QWidget* middle() const { return m_middle; }
    QFrame* bottomDivider() const { return m_bottom; }

private:
    void refresh();

    Binding<bool> m_isExpanded;
    QFrame* m_top;
    QWidget* m_middle;
    ToggleConsolePanelButton* m_toggle;
    QFrame* m_bottom;
    ObservableSubscription m_watch;
};

} // namespace vorlix
