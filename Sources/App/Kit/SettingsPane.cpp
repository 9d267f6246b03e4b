/*
 * Stacks a pane in one vertical layout: the constructor puts the header first, and each added
 * section goes below what is already there. Callers fill the returned forms and end the pane last,
 * since a section added later would land under the stretch.
 */
#include "App/Kit/SettingsPane.h"

#include "App/Kit/SettingsHeaderSection.h"
#include "UIShared/Theme/Theme.h"

#include <QLabel>

namespace vorlix {

namespace SettingsTint {
QColor accent() { return Theme::current().color(Theme::Role::Accent); }
QColor green() { return QColor(0x34, 0xc7, 0x59); }
QColor blue() { return QColor(0x00, 0x7a, 0xff); }
QColor orange() { return QColor(0xff, 0x95, 0x00); }
QColor purple() { return QColor(0xaf, 0x52, 0xde); }
} // namespace SettingsTint

SettingsPane::SettingsPane(const QString& title, const QString& subtitle, const QString& symbol, const QColor& tint, QWidget* parent)
    : QWidget(parent)
    , m_layout(new QVBoxLayout(this))
{
    m_layout->setSpacing(Theme::wide);
    m_layout->addWidget(new SettingsHeaderSection(title, subtitle, symbol, tint, this));
}

// The returned form belongs to its group box, so callers add rows but don't delete it.
QFormLayout* SettingsPane::addSection(const QString& title, const QString& footer)
{
    auto* section = new QGroupBox(title, this);
    auto* form = new QFormLayout(section);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    m_layout->addWidget(section);
    // Cleared first, so a section without a footer doesn't report the previous section's label.
    m_lastFooter = nullptr;
    if (!footer.isEmpty()) {
        m_lastFooter = new QLabel(footer, this);
        m_lastFooter->setWordWrap(true);
        QPalette secondary = m_lastFooter->palette();
        secondary.setColor(QPalette::WindowText, Theme(palette()).color(Theme::Role::SecondaryText));
        m_lastFooter->setPalette(secondary);
        m_layout->addWidget(m_lastFooter);
    }
    return form;
}

} // namespace vorlix
