#pragma once

#include <QWidget>

#include <optional>

namespace vorlix {

// Whether a software keyboard is showing. This desktop has none, so the value is always absent.
enum class SoftwareKeyboardVisibility { hidden, quickTypeBar, onScreen };
inline std::optional<SoftwareKeyboardVisibility> softwareKeyboardVisibility()
{
    return std::nullopt;
}

// `content` with `bar` attached at its top or bottom edge, `spacing` points apart (absent: the
// style's own spacing, not zero). A bar that does not stretch across is centred.
QWidget* safeAreaBarOrInset(QWidget* content, Qt::Edge edge, std::optional<int> spacing, QWidget* bar);

// The thin translucent background of floating controls, filling a rounded shape (radius 0 is
// a rectangle), in place of the newer glass look. Both forms look the same here.
class GlassBackground : public QWidget {
    Q_OBJECT
public:
    explicit GlassBackground(double cornerRadius, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_cornerRadius;
};

} // namespace vorlix
