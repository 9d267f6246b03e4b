#pragma once

#include <QColor>
#include <QFormLayout>
#include <QGroupBox>
#include <QString>
#include <QVBoxLayout>
#include <QWidget>

class QLabel;

namespace vorlix {

// The tints of the panes' header tiles. The accent comes from the theme; the rest are the
// system's named hues, which the settings panes alone use.
namespace SettingsTint {
QColor accent();
QColor green();
QColor blue();
QColor orange();
QColor purple();
} // namespace SettingsTint

// The grouped form every settings pane is: its header, then sections of rows top to bottom.
class SettingsPane : public QWidget {
public:
    SettingsPane(const QString& title, const QString& subtitle, const QString& symbol, const QColor& tint, QWidget* parent = nullptr);

    // A section with its rows in a form; the title and the footer only when given.
    QFormLayout* addSection(const QString& title = {}, const QString& footer = {});
    // The footer label of the last section added, when it has one.
    QLabel* lastFooter() const { return m_lastFooter; }
    QVBoxLayout* paneLayout() const { return m_layout; }
    // Ends the pane: what follows is empty space.
    void finish() { m_layout->addStretch(1); }

private:
    QVBoxLayout* m_layout;
    QLabel* m_lastFooter = nullptr;
};

} // namespace vorlix
