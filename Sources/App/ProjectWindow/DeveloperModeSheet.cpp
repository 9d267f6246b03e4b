/*
 * Builds the sheet from top to bottom as title, intro line, numbered steps, an optional help line
 * and a button row, then turns button presses into the caller's callbacks. Cancel and Continue
 * share one flag, so the first of them to arrive settles the sheet and later ones do nothing. Both
 * close the dialog first and call back afterwards, so whoever listens to its finished signal hears
 * of the close before the action runs. Learn More stays outside that rule and can be pressed again
 * and again.
 */
#include "App/ProjectWindow/DeveloperModeSheet.h"

#include "App/ProjectWindow/DeviceRuns.h"
#include "UIShared/Theme/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace vorlix {

namespace {

QLabel* wrapping(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setAccessibleName(text);
    return label;
}

} // namespace

DeveloperModeSheet::DeveloperModeSheet(Device::Family deviceFamily, Actions actions, std::optional<QUrl> supportURL, QWidget* parent)
    : QDialog(parent)
    , m_actions(std::move(actions))
{
    setObjectName(QStringLiteral("developer-mode-sheet"));
    setAccessibleName(QStringLiteral("Enable Developer Mode"));
    setWindowTitle(QStringLiteral("Enable Developer Mode"));
    setFixedWidth(width);
    const QString name = QString::fromStdString(DeviceRuns::deviceName(deviceFamily));
    const Theme theme = Theme::current();

    auto* outer = new QVBoxLayout(this);
    outer->setSpacing(Theme::wide);
    outer->setContentsMargins(Theme::wide, Theme::wide, Theme::wide, Theme::wide);
    auto* text = new QVBoxLayout;
    text->setSpacing(Theme::standard - 2);
    auto* title = new QLabel(QStringLiteral("Enable Developer Mode"), this);
    QFont titleFont = theme.font(Theme::TypeSize::Title);
    titleFont.setBold(true);
    title->setFont(titleFont);
    title->setAccessibleName(title->text());
    text->addWidget(title);
    text->addWidget(wrapping(QStringLiteral("To run apps on your %1, follow these steps:").arg(name), this));
    // Raised before each use, so the rows read "1.", "2.", "3."; the step texts carry no numbers
    // of their own.
    int index = 0;
    for (const std::string& step : DeviceRuns::developerModeSteps(deviceFamily)) {
        auto* row = new QHBoxLayout;
        row->setSpacing(Theme::standard - 2);
        auto* number = new QLabel(QStringLiteral("%1.").arg(++index), this);
        QFont digits = number->font();
        digits.setStyleHint(QFont::Monospace);
        number->setFont(digits);
        QPalette palette = number->palette();
        palette.setColor(QPalette::WindowText, theme.color(Theme::Role::SecondaryText));
        number->setPalette(palette);
        // Top alignment keeps the number beside the first line of a step that wraps.
        row->addWidget(number, 0, Qt::AlignTop);
        auto* stepText = wrapping(QString::fromStdString(step), this);
        stepText->setObjectName(QStringLiteral("developer-mode-step"));
        row->addWidget(stepText, 1);
        text->addLayout(row);
    }
    if (supportURL && supportURL->isValid()) {
        auto* help = new QLabel(this);
        help->setTextFormat(Qt::RichText);
        help->setWordWrap(true);
        help->setOpenExternalLinks(true);
        // One arg call fills both places in a single pass, so percent escapes in the encoded URL,
        // such as %20, are not taken for place markers. Escaping for HTML keeps an ampersand in
        // the URL from breaking the link.
        help->setText(QStringLiteral("Having trouble setting up your %1? <a href=\"%2\">Contact us</a> for help.")
                          .arg(name.toHtmlEscaped(), supportURL->toString(QUrl::FullyEncoded).toHtmlEscaped()));
        help->setAccessibleName(QStringLiteral("Having trouble setting up your %1? Contact us for help.").arg(name));
        help->setContentsMargins(0, Theme::tight, 0, 0);
        text->addWidget(help);
    }
    outer->addLayout(text);

    auto* buttons = new QHBoxLayout;
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    auto* learnMore = new QPushButton(QStringLiteral("Learn More"), this);
    auto* proceed = new QPushButton(QStringLiteral("Continue"), this);
    for (auto* button : { cancel, learnMore, proceed }) {
        button->setAccessibleName(button->text());
        // A dialog's push buttons are auto-default unless told otherwise, and a focused one would
        // then take the Return key from Continue.
        button->setAutoDefault(false);
    }
    proceed->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addStretch(1);
    buttons->addWidget(learnMore);
    buttons->addWidget(proceed);
    outer->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, [this] { pressCancel(); });
    connect(learnMore, &QPushButton::clicked, this, [this] { pressLearnMore(); });
    connect(proceed, &QPushButton::clicked, this, [this] { pressContinue(); });
}

// Escape arrives here too, through the reject() override. The qualified call to QDialog::reject()
// is what closes the sheet; an unqualified one would come straight back here.
void DeveloperModeSheet::pressCancel()
{
    if (std::exchange(m_answered, true))
        return;
    QDialog::reject();
    if (m_actions.onCancel)
        m_actions.onCancel();
}

void DeveloperModeSheet::pressLearnMore()
{
    if (m_actions.onLearnMore)
        m_actions.onLearnMore();
}

void DeveloperModeSheet::pressContinue()
{
    // One answer per sheet: a second press of Continue starts no second run.
    if (std::exchange(m_answered, true))
        return;
    QDialog::accept();
    if (m_actions.onContinue)
        m_actions.onContinue();
}

} // namespace vorlix
