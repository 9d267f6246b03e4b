#pragma once

#include <QPainterPath>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QPushButton;
class QVBoxLayout;

namespace vorlix {

// A notice's line of text: runs of plain or bold text, each shown exactly as it stands (never
// read as markup or looked up as a translation key).
struct InputFieldDrawerText {
    struct Run {
        QString text;
        bool isBold = false;
        bool operator==(const Run&) const = default;
    };
    std::vector<Run> runs;

    InputFieldDrawerText() = default;
    InputFieldDrawerText(QString plain) : runs { Run { std::move(plain), false } } { }
    InputFieldDrawerText& appendBold(QString text)
    {
        runs.push_back(Run { std::move(text), true });
        return *this;
    }
    QString plainText() const;
    bool hasBoldRun() const;
    bool operator==(const InputFieldDrawerText&) const = default;
};

// One notice of a composer's drawer: an icon, a line of text, an optional longer text and
// buttons at the end of the row.
struct InputFieldDrawerContent {
    struct TrailingButton {
        // Shown as it is, never looked up as a translation key.
        QString title;
        bool isDisabled = false;
        std::function<void()> action;
    };

    std::string id;
    std::string iconSystemName;
    InputFieldDrawerText primaryText;
    std::optional<QString> secondaryText;
    std::vector<TrailingButton> trailingButtons;
};

// The flat-bottomed panel above the composer's field that lists its notices. Its top corners
// shrink with its width, so a narrow drawer is not all curve; the outline is open at the
// bottom, where the field continues it. Main thread.
class InputFieldDrawer final : public QWidget {
public:
    InputFieldDrawer(qreal backgroundCornerRadius, qreal outerPadding, QWidget* parent = nullptr);

    void setRows(const std::vector<InputFieldDrawerContent>& rows);

    // The radius of the top corners for a panel `width` wide: R × w / (w + 2R), R when nothing
    // can be measured.
    static qreal cornerRadius(qreal backgroundCornerRadius, qreal width);
    // Up the left side, over the rounded top and down the right side; no bottom edge.
    static QPainterPath borderPath(const QRectF& rect, qreal cornerRadius);

    // The drawn panel, inset from the drawer's own edges.
    QRect panelRect() const;
    std::vector<QPushButton*> trailingButtons() const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    qreal m_backgroundCornerRadius;
    qreal m_outerPadding;
    QWidget* m_panel;
    QVBoxLayout* m_rows;
};

} // namespace vorlix
