/*
 * Lists notices as rows inside an inner panel and paints an open-bottomed, rounded frame behind
 * them. setRows() discards the old rows, builds the new ones and hides the whole drawer when there
 * are none. The frame is painted on the drawer, not on the panel: paintEvent() reads the panel's
 * geometry, so the frame follows whatever size the layout gives it. The first line of a notice
 * goes through a label that cuts its text again from the stored runs whenever it is resized.
 */
#include "App/Composer/InputFieldDrawer.h"

#include "Graphics/Symbols/Icons.h"
#include "UIShared/Theme/Theme.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QVBoxLayout>

#include <algorithm>

namespace vorlix {

namespace {

// One line, cut with an ellipsis at the end when it does not fit; the whole text stays
// selectable and copyable. Bold runs keep their weight when cut.
class TailElidedLabel final : public QLabel {
public:
    TailElidedLabel(InputFieldDrawerText text, QWidget* parent) : QLabel(parent), m_full(std::move(text))
    {
        // The format is settled once here; display() reads it back to choose between joining the
        // runs and building HTML.
        setTextFormat(m_full.hasBoldRun() ? Qt::RichText : Qt::PlainText);
        setTextInteractionFlags(Qt::TextSelectableByMouse);
        // Ignoring the width hint lets the layout make the label narrower than its text. With an
        // ordinary policy a long notice would push for more width instead of being cut.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setToolTip(m_full.plainText());
        setAccessibleName(m_full.plainText());
        display(m_full.runs);
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QLabel::resizeEvent(event);
        // The cut starts from m_full, not from the text on show, so words lost in a narrow label
        // come back when it widens.
        display(elided(event->size().width()));
    }

private:
    QFont runFont(const InputFieldDrawerText::Run& run) const
    {
        // Bold runs have to be measured in bold, or the cut would fall in the wrong place.
        QFont runFont = font();
        if (run.isBold)
            runFont.setBold(true);
        return runFont;
    }
    // The runs that fit in `width`, the last one cut with an ellipsis when they do not all fit.
    std::vector<InputFieldDrawerText::Run> elided(int width) const
    {
        int used = 0;
        for (const auto& run : m_full.runs)
            used += QFontMetrics(runFont(run)).horizontalAdvance(run.text);
        if (used <= width)
            return m_full.runs;
        std::vector<InputFieldDrawerText::Run> shown;
        used = 0;
        // Reached only when the runs together are too wide, so the loop ends at the break. With a
        // width of 100, runs of 60 and 70 and an ellipsis of 10, the first is kept (60 + 10 fits)
        // and the second is cut to the remaining 40.
        for (const auto& run : m_full.runs) {
            const QFontMetrics metrics(runFont(run));
            const int advance = metrics.horizontalAdvance(run.text);
            // The ellipsis goes into the run that crosses the edge, or after the last that fits.
            if (used + advance + metrics.horizontalAdvance(QChar(0x2026)) <= width) {
                shown.push_back(run);
                used += advance;
                continue;
            }
            shown.push_back({ metrics.elidedText(run.text, Qt::ElideRight, std::max(0, width - used)), run.isBold });
            // Where not even an ellipsis fits, the elided text can come back empty; the sign is
            // put in anyway, so the cut still shows.
            if (shown.back().text.isEmpty())
                shown.back().text = QString(QChar(0x2026));
            break;
        }
        return shown;
    }
    void display(const std::vector<InputFieldDrawerText::Run>& runs)
    {
        QString shown;
        if (textFormat() == Qt::PlainText) {
            for (const auto& run : runs)
                shown += run.text;
        } else {
            // HTML would collapse repeated spaces and wrap the line; "pre" prevents both. Each run
            // is escaped, so a name such as "a<b" appears as typed.
            shown = QStringLiteral("<span style=\"white-space:pre\">");
            for (const auto& run : runs)
                shown += run.isBold ? QStringLiteral("<b>") + run.text.toHtmlEscaped() + QStringLiteral("</b>") : run.text.toHtmlEscaped();
            shown += QStringLiteral("</span>");
        }
        if (shown != text())
            setText(shown);
    }

    InputFieldDrawerText m_full;
};

} // namespace

QString InputFieldDrawerText::plainText() const
{
    // Runs are joined without a separator, so any space between two of them must be part of their
    // text.
    QString text;
    for (const auto& run : runs)
        text += run.text;
    return text;
}

bool InputFieldDrawerText::hasBoldRun() const
{
    return std::any_of(runs.begin(), runs.end(), [](const Run& run) { return run.isBold; });
}

// The layout is created with m_panel as its parent, which installs it there, so m_panel must stay
// declared before m_rows.
InputFieldDrawer::InputFieldDrawer(qreal backgroundCornerRadius, qreal outerPadding, QWidget* parent)
    : QWidget(parent), m_backgroundCornerRadius(backgroundCornerRadius), m_outerPadding(outerPadding), m_panel(new QWidget(this)),
      m_rows(new QVBoxLayout(m_panel))
{
    auto* outer = new QVBoxLayout(this);
    // The same inset is used left and right, rounded to whole pixels: a radius of 16 and a padding
    // of 4 give 20 on each side.
    const int inset = int(std::lround(backgroundCornerRadius + outerPadding));
    outer->setContentsMargins(inset, 0, inset, 0);
    outer->addWidget(m_panel);
    m_rows->setContentsMargins(8, 8, 8, 8);
    m_rows->setSpacing(8);
    setAccessibleName(QStringLiteral("Notices"));
}

qreal InputFieldDrawer::cornerRadius(qreal backgroundCornerRadius, qreal width)
{
    // With R = 20, a width of 160 gives 160 / 200 = 0.8 and a radius of 16, while a width of 40
    // gives 0.5 and a radius of 10. The test on the diameter avoids dividing by zero.
    const qreal diameter = width + 2 * backgroundCornerRadius;
    const qreal fraction = diameter > 0 ? std::clamp(width / diameter, 0.0, 1.0) : 1.0;
    return backgroundCornerRadius * fraction;
}

QPainterPath InputFieldDrawer::borderPath(const QRectF& rect, qreal cornerRadius)
{
    // The limits keep the two corners from overlapping and the curve from passing the bottom: a
    // rect 100 wide and 10 high with a radius of 16 gets 10.
    const qreal r = std::min({ rect.height(), rect.width() / 2, cornerRadius });
    QPainterPath path(QPointF(rect.left(), rect.bottom()));
    path.lineTo(rect.left(), rect.top() + r);
    path.quadTo(QPointF(rect.left(), rect.top()), QPointF(rect.left() + r, rect.top()));
    path.lineTo(rect.right() - r, rect.top());
    path.quadTo(QPointF(rect.right(), rect.top()), QPointF(rect.right(), rect.top() + r));
    path.lineTo(rect.right(), rect.bottom());
    return path;
}

QRect InputFieldDrawer::panelRect() const
{
    return m_panel->geometry();
}

std::vector<QPushButton*> InputFieldDrawer::trailingButtons() const
{
    // The search goes down through the rows. Replaced rows are no longer found, because setRows()
    // detaches them from the panel before they are deleted.
    const auto found = m_panel->findChildren<QPushButton*>();
    return { found.begin(), found.end() };
}

void InputFieldDrawer::setRows(const std::vector<InputFieldDrawerContent>& rows)
{
    while (QLayoutItem* item = m_rows->takeAt(0)) {
        // A row's own button may be what asked for new rows: the row goes once it has returned.
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        // takeAt() hands over the layout item, and deleting that does not delete the widget it
        // held, which is why the two are disposed of separately.
        delete item;
    }
    const Theme theme(palette());
    const QFont callout = theme.font(Theme::TypeSize::Callout);
    const QColor secondary = theme.color(Theme::Role::SecondaryText);
    for (const auto& content : rows) {
        auto* row = new QWidget(m_panel);
        row->setObjectName(QString::fromStdString(content.id));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(6);
        auto* icon = new QLabel(row);
        icon->setPixmap(symbolPixmap(QString::fromStdString(content.iconSystemName), 14, secondary, devicePixelRatioF()));
        line->addWidget(icon, 0, Qt::AlignTop);

        auto* texts = new QVBoxLayout();
        texts->setSpacing(4);
        auto* primary = new TailElidedLabel(content.primaryText, row);
        primary->setFont(callout);
        primary->setForegroundRole(QPalette::PlaceholderText);
        texts->addWidget(primary);
        if (content.secondaryText) {
            auto* secondaryLabel = new QLabel(*content.secondaryText, row);
            secondaryLabel->setTextFormat(Qt::PlainText);
            secondaryLabel->setWordWrap(true);
            secondaryLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
            secondaryLabel->setFont(callout);
            secondaryLabel->setForegroundRole(QPalette::PlaceholderText);
            texts->addWidget(secondaryLabel);
        }
        // The texts take all the spare width; the icon and the buttons keep their own size.
        line->addLayout(texts, 1);
        for (const auto& trailing : content.trailingButtons) {
            auto* button = new QPushButton(trailing.title, row);
            button->setFont(theme.font(Theme::TypeSize::Footnote));
            button->setEnabled(!trailing.isDisabled);
            // The action is copied into the handler because the content belongs to the caller.
            // Naming the row as context ends the connection with the row.
            connect(button, &QPushButton::clicked, row, [action = trailing.action] {
                // Calling an empty std::function throws, so a button without an action does
                // nothing.
                if (action)
                    action();
            });
            line->addWidget(button, 0, Qt::AlignTop);
        }
        m_rows->addWidget(row);
    }
    setVisible(!rows.empty());
    update();
}

void InputFieldDrawer::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Theme theme(palette());
    // A 1-pixel line is sharp when centred on a pixel, hence the half-pixel inset: a panel from x
    // = 20 to 120 is outlined from 20.5 to 119.5. The bottom is not inset, so the sides run right
    // down to it.
    const QRectF panel = QRectF(m_panel->geometry()).adjusted(0.5, 0.5, -0.5, 0);
    const qreal r = cornerRadius(m_backgroundCornerRadius, m_panel->width());
    // The fill gets a closed path; the outline is drawn from a fresh open one, so no line appears
    // along the bottom.
    QPainterPath fill = borderPath(panel, r);
    fill.closeSubpath();
    painter.fillPath(fill, theme.color(Theme::Role::ThinMaterial));
    painter.setPen(QPen(theme.color(Theme::Role::Quaternary), 1, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    painter.drawPath(borderPath(panel, r));
}

} // namespace vorlix
