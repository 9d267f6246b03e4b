#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

namespace vorlix {

// The header at the top of a settings pane: a small icon tile in the pane's tint beside the
// pane's title and, under it, a subtitle.
class SettingsHeaderSection : public QWidget {
public:
    static constexpr int tileSide = 26;

    SettingsHeaderSection(const QString& title, const QString& subtitle, const QString& symbol, const QColor& tint, QWidget* parent = nullptr);

    QString title() const { return m_title; }
    QString subtitle() const { return m_subtitle; }

private:
    QString m_title;
    QString m_subtitle;
};

} // namespace vorlix
