/*
 * Draws a flat text button that copies a fixed string to the clipboard and changes its title for a
 * while. A click runs copy(), which fills the clipboard, enters the copied state and schedules an
 * alarm that leaves it again. Both changes go through setCopied(), so title, accessible name and
 * colour stay in step. Size and painting are the class's own and must agree on the horizontal
 * padding.
 */
#include "UIShared/Controls/CopyButton.h"

#include "Base/Async/Clock.h"
#include "Base/Async/PostTo.h"
#include "UIShared/Theme/Theme.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QPainter>
#include <QPointer>

namespace vorlix {

namespace {
constexpr std::chrono::seconds confirmationTime { 2 };
}

CopyButton::CopyButton(QString text, std::optional<QString> suffix, Qt::Alignment alignment, QWidget* parent)
    : CopyButton(std::move(text), std::move(suffix), alignment, parent, Clock::current())
{
}

CopyButton::CopyButton(QString text, std::optional<QString> suffix, Qt::Alignment alignment, QWidget* parent, Clock& clock)
    : QPushButton(parent), m_text(std::move(text)), m_suffix(std::move(suffix)), m_alignment(alignment), m_clock(clock)
{
    // Text drawn without a vertical flag would sit at the top, so Qt::AlignLeft alone becomes
    // AlignLeft | AlignVCenter. A vertical flag from the caller is kept.
    if (!(m_alignment & Qt::AlignVertical_Mask))
        m_alignment |= Qt::AlignVCenter;
    setFlat(true);
    setCursor(Qt::PointingHandCursor);
    setText(copyTitle());
    setAccessibleName(copyTitle());
    connect(this, &QPushButton::clicked, this, [this] { copy(); });
}

CopyButton::~CopyButton() = default;

QString CopyButton::copyTitle() const
{
    return m_suffix ? "Copy " + *m_suffix : QString("Copy");
}

QString CopyButton::copiedTitle() const
{
    return m_suffix ? "Copied " + *m_suffix : QString("Copied");
}

void CopyButton::copy()
{
    // A new mime object replaces whatever the clipboard held: only the text is left.
    auto* mime = new QMimeData;
    mime->setText(m_text);
    QGuiApplication::clipboard()->setMimeData(mime);
    setCopied(true);
    QPointer<CopyButton> self(this);
    QObject* mainThread = currentThreadContext();
    // The alarm's callback posts to the context captured at the click, and the QPointer is tested
    // there, so a button destroyed during the wait is skipped.
    m_alarms.push_back(std::shared_ptr<Clock::Alarm>(m_clock.scheduleAlarm(m_clock.continuousNow() + confirmationTime, [mainThread, self] {
        postTo(mainThread, [self] {
            if (self)
                self->setCopied(false);
        });
    })));
}

void CopyButton::setCopied(bool copied)
{
    m_isCopied = copied;
    setText(copied ? copiedTitle() : copyTitle());
    setAccessibleName(text());
    update();
}

QSize CopyButton::sizeHint() const
{
    // Always as wide as the longer title, so the button keeps its size when the title changes.
    const QFontMetrics metrics(font());
    // Takes the larger width and height of the two titles: widths of 30 and 45 give 45, plus
    // Theme::compact on each side.
    const QSize longest = metrics.size(Qt::TextSingleLine, copiedTitle()).expandedTo(metrics.size(Qt::TextSingleLine, copyTitle()));
    return longest + QSize(Theme::compact * 2, Theme::tight * 2);
}

// The base class does not paint here, so the style's button frame and focus look never appear.
void CopyButton::paintEvent(QPaintEvent*)
{
    const Theme theme = Theme::current();
    QPainter painter(this);
    painter.setPen(m_isCopied ? theme.color(Theme::Role::SecondaryText) : theme.color(Theme::Role::Accent));
    painter.setFont(font());
    painter.drawText(rect().adjusted(Theme::compact, 0, -Theme::compact, 0), static_cast<int>(m_alignment) | Qt::TextSingleLine, text());
}

} // namespace vorlix
