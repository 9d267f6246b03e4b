#pragma once

#include "App/Home/HomeView.h"

#include <QPointer>
#include <QToolButton>

namespace vorlix {

// The "More Info" button beside the agent tab's label in the home view's sidebar: an
// information mark without a frame that opens the explanation of agent projects in a popover.
// The classic tab's label has none (make() answers nothing for it). Main thread.
class BetaBadge final : public QToolButton {
public:
    // The badge of the tab's label, when the tab has one.
    static BetaBadge* make(ProjectListTab tab, QWidget* parent = nullptr);

    // On the selected row, whose highlight is the accent, the mark takes the highlight's text
    // colour, as the row's own icon does.
    void setOnSelectedRow(bool selected);

    // On show while the popover is open.
    QWidget* popover() const { return m_popover; }
    bool isShowingPopover() const { return m_popover && m_popover->isVisible(); }

private:
    explicit BetaBadge(QWidget* parent);
    void showPopover();

    QPointer<QWidget> m_popover;
};

} // namespace vorlix
