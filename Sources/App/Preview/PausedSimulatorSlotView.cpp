/*
 * Draws a paused slot as an empty device frame with a title, a notice and a Resume button. The
 * constructor builds all widgets once; afterwards only the button changes, through refresh(),
 * which follows m_isResuming. resume() sets that flag and calls onRun, and setSlot() clears it
 * when a different snapshot arrives. Links in the notice pass through openLink(), which tells the
 * settings link from the others.
 */
#include "App/Preview/PausedSimulatorSlotView.h"

#include "App/Kit/BusyIndicator.h"
#include "App/Preview/PreviewSlotRules.h"
#include "SimulatorViews/SimulatorCanvas.h"
#include "UIShared/Controls/StandardButtons.h"
#include "UIShared/Theme/Theme.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTextDocument>
#include <QVBoxLayout>

namespace vorlix {

namespace {

const QString firstSentence = QStringLiteral("Resuming this preview will pause other active previews.");

} // namespace

// The notice is written with this address and openLink() compares against it, so both must use
// this one value. It is an internal marker, caught before it could reach the desktop.
const QUrl& PausedSimulatorSlotView::settingsURL()
{
    static const QUrl url(QStringLiteral("vorlix-internal://app-preview-settings"));
    return url;
}

QString PausedSimulatorSlotView::noticeMarkdown()
{
    return firstSentence + QStringLiteral(" ")
        + QStringLiteral("You can configure how many previews can run in parallel in [App Preview Settings](") + settingsURL().toString()
        + QStringLiteral(").");
}

PausedSimulatorSlotView::PausedSimulatorSlotView(Inputs inputs, QWidget* parent) : QWidget(parent), m_inputs(std::move(inputs))
{
    setObjectName(QStringLiteral("paused-slot"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    auto* screen = new QWidget;
    auto* column = new QVBoxLayout(screen);
    column->setSpacing(Theme::standard);
    column->addStretch(1);
    const Theme theme(screen->palette());
    auto* title = new QLabel(QStringLiteral("Paused"), screen);
    title->setObjectName(QStringLiteral("paused-title"));
    title->setFont(theme.font(Theme::TypeSize::Title));
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);

    m_notice = new QLabel(screen);
    m_notice->setObjectName(QStringLiteral("paused-notice"));
    m_notice->setWordWrap(true);
    m_notice->setAlignment(Qt::AlignCenter);
    // QLabel emits linkActivated only while it does not open links itself, and openLink() depends
    // on that signal.
    m_notice->setOpenExternalLinks(false);
    QTextDocument parsed;
    parsed.setMarkdown(noticeMarkdown(), QTextDocument::MarkdownDialectGitHub);
    const QString html = parsed.toHtml();
    // Checks that the link survived the conversion from Markdown. If not, the plain first sentence
    // is shown, so the reader never sees raw brackets or a sentence about a link that is not
    // there.
    if (html.contains(settingsURL().toString())) {
        m_notice->setTextFormat(Qt::RichText);
        m_notice->setText(html);
    } else {
        m_notice->setTextFormat(Qt::PlainText);
        m_notice->setText(firstSentence);
    }
    m_notice->setAccessibleName(firstSentence);
    connect(m_notice, &QLabel::linkActivated, this, [this](const QString& link) { openLink(QUrl(link)); });
    column->addWidget(m_notice);

    m_resume = new QPushButton(screen);
    m_resume->setObjectName(QStringLiteral("paused-resume"));
    m_resume->setAccessibleName(QStringLiteral("Resume"));
    // A fixed width keeps the button from jumping when "Resume" turns into "Resuming…".
    m_resume->setFixedWidth(buttonWidth);
    adaptiveProminentButtonStyle(m_resume);
    // The button carries a layout with an indicator and a label in place of its own text, which
    // could not hold the indicator. Its own size hint therefore knows nothing of the label, and
    // refresh() sets the height.
    auto* label = new QHBoxLayout(m_resume);
    label->setContentsMargins(0, 2, 0, 2);
    label->setSpacing(6);
    label->addStretch(1);
    m_progress = new BusyIndicator(12, m_resume);
    label->addWidget(m_progress, 0, Qt::AlignVCenter);
    m_resumeText = new QLabel(m_resume);
    // Lets clicks on the text reach the button beneath.
    m_resumeText->setAttribute(Qt::WA_TransparentForMouseEvents);
    label->addWidget(m_resumeText, 0, Qt::AlignVCenter);
    label->addStretch(1);
    connect(m_resume, &QPushButton::clicked, this, [this] { resume(); });
    column->addWidget(m_resume, 0, Qt::AlignHCenter);
    column->addStretch(1);

    const auto family = preview_slots::slotFamily(m_inputs.slot);
    SimulatorCanvas::Configuration frame;
    // A radius given by the device descriptor wins. Without one the family decides, for instance
    // 0.13 for a phone, and a family without a default leaves it unset.
    frame.cornerRadius = m_inputs.slot.deviceDescriptor && m_inputs.slot.deviceDescriptor->screenCornerRadius
        ? m_inputs.slot.deviceDescriptor->screenCornerRadius
        : preview_slots::defaultCornerRadius(family);
    // The device's own proportions are not used: a paused frame keeps its family's shape.
    frame.aspectRatio = preview_slots::defaultAspectRatio(family);
    m_canvas = new SimulatorCanvas(std::move(frame), screen, this);
    if (const auto width = preview_slots::maximumWidth(m_inputs.slot))
        m_canvas->setMaximumWidth(*width);
    layout->addWidget(m_canvas, 1, Qt::Alignment());
    layout->setAlignment(m_canvas, Qt::AlignHCenter);
    refresh();
}

void PausedSimulatorSlotView::setSlot(PreviewSlotSnapshot slot)
{
    // An equal snapshot must not clear the flag, or a repeated update would enable the button
    // while the slot is still resuming.
    if (slot == m_inputs.slot)
        return;
    m_inputs.slot = std::move(slot);
    m_isResuming = false;
    refresh();
}

void PausedSimulatorSlotView::resume()
{
    if (m_isResuming)
        return;
    // Set before the callback: a second call made from within onRun returns early, and a setSlot()
    // made there can clear the flag without it being raised again afterwards.
    m_isResuming = true;
    refresh();
    if (m_inputs.onRun)
        m_inputs.onRun();
}

// The settings link is tested first, so the openURL hook does not receive it. Any other link goes
// to the hook when there is one, whatever its scheme; the limit to web pages applies only without
// a hook.
void PausedSimulatorSlotView::openLink(const QUrl& url)
{
    if (url == settingsURL()) {
        m_inputs.openSettings(AppSettingsTab::appPreview);
        return;
    }
    if (m_inputs.openURL) {
        m_inputs.openURL(url);
        return;
    }
    // Only web pages leave the application.
    if (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http"))
        QDesktopServices::openUrl(url);
}

void PausedSimulatorSlotView::refresh()
{
    m_progress->setVisible(m_isResuming);
    m_resumeText->setText(m_isResuming ? QStringLiteral("Resuming…") : QStringLiteral("Resume"));
    m_resume->setEnabled(!m_isResuming);
    // The 4 matches the layout's margins of 2 above and 2 below: a text 16 high gives a button at
    // least 20 high.
    m_resume->setMinimumHeight(m_resumeText->sizeHint().height() + 4);
}

} // namespace vorlix
