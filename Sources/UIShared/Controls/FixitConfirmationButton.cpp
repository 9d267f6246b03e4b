/*
 * Styles the fix-it buttons and puts a question between the click and the caller's action. A click
 * opens a message box through showPrompt(), and the action runs from that box's buttonClicked
 * signal. m_prompt marks the box as being up: it blocks a second one and is cleared when the box
 * finishes.
 */
#include "UIShared/Controls/FixitConfirmationButton.h"

#include "UIShared/Theme/Theme.h"
#include "UIShared/Views/Alert.h"

#include <QMessageBox>

namespace vorlix {

namespace {
constexpr int verticalPadding = 6;
constexpr int horizontalPadding = 12;
constexpr double capsuleOpacity = 0.06;
} // namespace

void FixitButtonStyle::apply(QPushButton* button)
{
    const Theme theme(button->palette());
    QFont font = theme.font(Theme::TypeSize::Footnote);
    font.setBold(true);
    button->setFont(font);
    QColor foreground = theme.color(Theme::Role::Text);
    QColor fill = foreground;
    fill.setAlphaF(capsuleOpacity);
    // The radius is half the fixed height, which makes the ends round: a font height of 14 gives
    // 14 + 2 * 6 = 26 and a radius of 13. The colours are written as HexArgb because the plain
    // form would drop the fill's opacity.
    const int height = QFontMetrics(font).height() + 2 * verticalPadding;
    // The same fill when pressed: the style has no pressed look.
    button->setStyleSheet(QStringLiteral("QPushButton, QPushButton:pressed { color: %1; background: %2; border: none; "
                                         "border-radius: %3px; padding: %4px %5px; }")
                              .arg(foreground.name(QColor::HexArgb), fill.name(QColor::HexArgb))
                              .arg(height / 2)
                              .arg(verticalPadding)
                              .arg(horizontalPadding));
    button->setFixedHeight(height);
    button->setCursor(Qt::PointingHandCursor);
}

FixitConfirmationButton::FixitConfirmationButton(QString title, std::function<void()> action, QWidget* parent)
    : QPushButton(QString::fromUtf8(label), parent)
    , m_title(std::move(title))
    , m_action(std::move(action))
{
    setAccessibleName(QString::fromUtf8(label));
    FixitButtonStyle::apply(this);
    connect(this, &QPushButton::clicked, this, [this] { showPrompt(); });
}

FixitConfirmationButton::~FixitConfirmationButton()
{
    // An open box goes together with its button, so no answer can arrive for an action that no
    // longer exists.
    if (m_prompt)
        delete m_prompt.data();
}

void FixitConfirmationButton::showPrompt()
{
    if (m_prompt)
        return;
    // The title is the question itself: shown in the box, not only in a window frame.
    const auto alert = makeAlert(this,
        AlertContent { .objectName = QStringLiteral("fixit-prompt"),
            .windowTitle = m_title,
            .text = m_title,
            .informativeText = QString::fromUtf8(message),
            .buttons = { { QStringLiteral("Cancel"), QMessageBox::RejectRole }, { QStringLiteral("Send message"), QMessageBox::AcceptRole } },
            .defaultButton = 1 });
    auto* prompt = alert.box;
    // Index 1 is "Send message" in the list above, and the default button uses the same index.
    // Reordering the list means changing both.
    QPushButton* send = alert.buttons[1];
    // Comparing with the send button means that Cancel, or Escape standing in for it, closes the
    // box without running the action.
    connect(prompt, &QMessageBox::buttonClicked, this, [this, send](QAbstractButton* clicked) {
        if (clicked == send && m_action)
            m_action();
    });
    // Clearing m_prompt at once lets the next click ask again. The box is still emitting this
    // signal, so its deletion waits for the event loop.
    connect(prompt, &QDialog::finished, this, [this, prompt] {
        if (m_prompt == prompt)
            m_prompt = nullptr;
        prompt->deleteLater();
    });
    m_prompt = prompt;
    // open() returns at once, so the answer arrives through the connections above, which must be
    // in place first.
    prompt->open();
}

} // namespace vorlix
