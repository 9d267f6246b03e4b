/*
 * Holds buttons together with stretches placed around them once, in the constructor, and widens
 * the row beyond the rectangle it is offered.
 */
#include "UIShared/Controls/SettingsButtonBar.h"

#include "UIShared/Theme/Theme.h"

#include <QVBoxLayout>

namespace vorlix {

SettingsButtonBar::SettingsButtonBar(Qt::Alignment alignment, QWidget* parent) : QHBoxLayout(parent), m_alignment(alignment)
{
    setContentsMargins(0, 0, 0, 0);
    const auto horizontal = alignment & Qt::AlignHorizontal_Mask;
    if (horizontal & (Qt::AlignHCenter | Qt::AlignRight | Qt::AlignTrailing))
        addStretch(1);
    // Buttons go in after the leading stretch, if there is one, and before the trailing one: from
    // index 1 when centred, from 0 at the left.
    m_insertAt = count();
    if (horizontal & (Qt::AlignHCenter | Qt::AlignLeft | Qt::AlignLeading) || !horizontal)
        addStretch(1);
}

void SettingsButtonBar::addButton(QWidget* button)
{
    insertWidget(m_insertAt++, button, 0, Qt::AlignVCenter);
}

void SettingsButtonBar::setGeometry(const QRect& offered)
{
    // An offered x of 20 and width of 300 become 10 and 320.
    QHBoxLayout::setGeometry(offered.adjusted(-overhang, 0, overhang, 0));
}

SettingsButtonBarSection::SettingsButtonBarSection(Qt::Alignment alignment, QWidget* footer, QWidget* parent)
    : QWidget(parent), m_bar(new SettingsButtonBar(alignment)), m_footer(footer)
{
    auto* layout = new QVBoxLayout(this);
    // The section's side margins leave room for the bar's overhang.
    layout->setContentsMargins(Theme::wide, Theme::compact, Theme::wide, Theme::compact);
    layout->setSpacing(Theme::tight);
    // The bar was made without a parent; addLayout takes it over.
    layout->addLayout(m_bar);
    if (footer)
        layout->addWidget(footer);
}

} // namespace vorlix
