/*
 * Shows two buttons whose clicks both go through answer(), which reports the choice with the
 * prompt's request ID to the environment's action handler. The static layout() works out all
 * geometry from a font alone, so it can be asked without a widget, and resizeEvent() applies the
 * same numbers to the buttons.
 */
#include "Transcript/Cells/ASCSetupPromptItemCell.h"

#include <QFontMetricsF>
#include <QPushButton>

namespace vorlix {

namespace {

constexpr qreal leadingIndent = 20;
constexpr qreal verticalPadding = 4;
constexpr qreal buttonSpacing = 6;

// Used both as button text and for measuring in layout(), so widths follow the wording.
const QString setUpTitle = QStringLiteral("Set Up");
const QString cancelTitle = QStringLiteral("Cancel");

// The small control size: the caption's face.
QFont buttonFont(const QFont& font)
{
    QFont small = font;
    small.setPointSizeF(std::max<qreal>(1, font.pointSizeF() - 2));
    return small;
}

} // namespace

ASCSetupPromptItemCell::ASCSetupPromptItemCell(QWidget* parent)
    : TranscriptCell(Kind::ascSetupPrompt, parent), m_setUp(new QPushButton(setUpTitle, this)), m_cancel(new QPushButton(cancelTitle, this))
{
    m_setUp->setAccessibleName(setUpTitle);
    m_cancel->setAccessibleName(cancelTitle);
    connect(m_setUp, &QPushButton::clicked, this, [this] { answer(true); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { answer(false); });
}

// With a text height of 14.2 the buttons are 15 + 8 = 23 high and the cell 31. A "Set Up" text 40
// wide gives a button from x 20 to 80, and "Cancel" starts at 86.
ASCSetupPromptItemCell::Layout ASCSetupPromptItemCell::layout(const QFont& font)
{
    const QFontMetricsF metrics(buttonFont(font));
    const qreal height = std::ceil(metrics.height()) + 8;
    Layout layout;
    layout.setUp = QRectF(leadingIndent, verticalPadding, std::ceil(metrics.horizontalAdvance(setUpTitle)) + 20, height);
    layout.cancel = QRectF(layout.setUp.right() + buttonSpacing, verticalPadding, std::ceil(metrics.horizontalAdvance(cancelTitle)) + 20, height);
    layout.height = height + 2 * verticalPadding;
    return layout;
}

void ASCSetupPromptItemCell::answer(bool approved) const
{
    // Without prompt content or a handler the click does nothing.
    const auto* prompt = content().as<TranscriptCellContent::ASCSetupPrompt>();
    if (prompt && environment().context.actionHandler)
        environment().context.actionHandler(TranscriptAction { TranscriptAction::RespondToASCSetup { prompt->requestID, approved } });
}

void ASCSetupPromptItemCell::contentChanged()
{
    m_setUp->setFont(buttonFont(environment().font));
    m_cancel->setFont(buttonFont(environment().font));
    // A new font changes the button sizes even if the cell keeps its own, so the layout is applied
    // directly. Null is fine because resizeEvent() ignores its argument.
    resizeEvent(nullptr);
}

void ASCSetupPromptItemCell::resizeEvent(QResizeEvent*)
{
    const Layout shown = layout(environment().font);
    // Rounds outwards to whole pixels, so a button is never smaller than its layout.
    m_setUp->setGeometry(shown.setUp.toAlignedRect());
    m_cancel->setGeometry(shown.cancel.toAlignedRect());
}

} // namespace vorlix
