#pragma once

#include <QHBoxLayout>
#include <QWidget>

namespace vorlix {

// A row of buttons across the whole width, at the leading edge, the centre or the trailing
// edge. It reaches 10 points past the space it is given on each side, into the form's own
// margin, so its buttons line up with the form's rows rather than with its inset content. A
// layout, not a widget, so nothing clips that overhang.
class SettingsButtonBar : public QHBoxLayout {
    Q_OBJECT
public:
    static constexpr int overhang = 10;

    explicit SettingsButtonBar(Qt::Alignment alignment, QWidget* parent = nullptr);
    // Buttons go in order; the alignment's stretch keeps them together.
    void addButton(QWidget* button);

    void setGeometry(const QRect& offered) override;

private:
    Qt::Alignment m_alignment;
    int m_insertAt = 0;
};

// A form section that is only a button bar (as its header) and an optional footer, for the
// action buttons under a group of settings; it has no rows of its own.
class SettingsButtonBarSection : public QWidget {
    Q_OBJECT
public:
    SettingsButtonBarSection(Qt::Alignment alignment, QWidget* footer = nullptr, QWidget* parent = nullptr);

    SettingsButtonBar* bar() const { return m_bar; }
    QWidget* footer() const { return m_footer; }
    int rowCount() const { return 0; }

private:
    SettingsButtonBar* m_bar;
    QWidget* m_footer;
};

} // namespace vorlix
