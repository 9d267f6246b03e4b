/*
 * Draws and drives the two controls a runtime download step can show. In the progress view,
 * setProgress is the single switch between a fixed arc and a spinning one: it stores the fraction,
 * enables or disables the button, and starts or stops the timer whose ticks advance the angle
 * paintEvent reads. The retry row is built once in its constructor and passes a button press to
 * the given action. Both callbacks are called unchecked, so they must not be empty.
 */
#include "App/SimulatorSetup/RuntimeStepControls.h"

#include "Graphics/Symbols/Icons.h"
#include "UIShared/Theme/FocusRing.h"
#include "UIShared/Theme/Theme.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTimerEvent>

namespace vorlix {

namespace {

constexpr int controlSize = 20;
constexpr int ringWidth = 2;
constexpr int spinInterval = 50;

} // namespace

CancelableProgressView::CancelableProgressView(std::function<void()> onCancel, QWidget* parent) : QAbstractButton(parent)
{
    setObjectName(QStringLiteral("runtime-download-cancel"));
    setAccessibleName(QStringLiteral("Cancel download"));
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::ArrowCursor);
    // An empty std::function here would throw std::bad_function_call on the click, so callers must
    // pass a callable one.
    connect(this, &QAbstractButton::clicked, this, [onCancel = std::move(onCancel)] { onCancel(); });
    setProgress(std::nullopt);
}

void CancelableProgressView::setProgress(std::optional<double> progress)
{
    // Out-of-range fractions are pinned, so 1.2 is stored as 1.0 and progress() returns the pinned
    // value, not the one passed in.
    m_progress = progress ? std::optional<double>(std::clamp(*progress, 0.0, 1.0)) : std::nullopt;
    // Without a fraction there is nothing under way that could be stopped cleanly yet.
    setEnabled(m_progress.has_value());
    // A timer id of 0 means no timer runs. Checking it keeps repeated calls without a fraction
    // from starting a second timer, whose id would overwrite the first and leave that one
    // impossible to kill.
    if (!m_progress && !m_spinTimer)
        m_spinTimer = startTimer(spinInterval);
    else if (m_progress && m_spinTimer) {
        killTimer(m_spinTimer);
        m_spinTimer = 0;
    }
    update();
}

QSize CancelableProgressView::sizeHint() const
{
    return { controlSize, controlSize };
}

void CancelableProgressView::enterEvent(QEnterEvent* event)
{
    m_isHovering = true;
    update();
    QAbstractButton::enterEvent(event);
}

void CancelableProgressView::leaveEvent(QEvent* event)
{
    m_isHovering = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void CancelableProgressView::timerEvent(QTimerEvent* event)
{
    // The base class may run timers of its own on this object, so ticks with another id go to it.
    if (event->timerId() != m_spinTimer)
        return QAbstractButton::timerEvent(event);
    // At 30 degrees every 50 ms, twelve ticks make one full turn in 600 ms. The modulo keeps the
    // angle within 0 to 330.
    m_spinAngle = (m_spinAngle + 30) % 360;
    update();
}

void CancelableProgressView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Theme theme = Theme::current();
    const int side = std::min(width(), height());
    // Centres the largest square that fits: a 30 by 20 widget gives side 20 at x 5, y 0, so the
    // ring stays round in any layout.
    const QRectF square((width() - side) / 2.0, (height() - side) / 2.0, side, side);
    FocusRing::drawIfShown(painter, *this, square, side / 2.0);
    if (m_isHovering) {
        paintSymbol(painter, QStringLiteral("xmark"), square.adjusted(3, 3, -3, -3), theme.color(Theme::Role::SecondaryText));
        return;
    }
    // A pen straddles the outline it follows, so the ring is set in to keep the 2-pixel stroke
    // inside the widget. At the 20-pixel size hint the ellipse is 16 wide.
    const QRectF ring = square.adjusted(ringWidth, ringWidth, -ringWidth, -ringWidth);
    painter.setPen(QPen(theme.color(Theme::Role::Quaternary), ringWidth));
    painter.drawEllipse(ring);
    painter.setPen(QPen(theme.color(Theme::Role::Accent), ringWidth, Qt::SolidLine, Qt::RoundCap));
    // Qt measures arcs in sixteenths of a degree, counterclockwise from three o'clock. Starting at
    // 90 * 16 puts the beginning at the top, and the negative span runs clockwise: 0.25 gives
    // -1440, a quarter turn. The spinner negates its angle to turn clockwise too.
    if (m_progress)
        painter.drawArc(ring, 90 * 16, -static_cast<int>(*m_progress * 360 * 16));
    else
        painter.drawArc(ring, -m_spinAngle * 16, 90 * 16);
}

DownloadRuntimeRetryView::DownloadRuntimeRetryView(
    const QString& title, const QString& systemImage, std::function<void()> action, QWidget* parent)
    : QWidget(parent)
    , m_title(title)
    , m_systemImage(systemImage)
    , m_tryAgain(new QPushButton(QStringLiteral("Try Again"), this))
{
    setObjectName(QStringLiteral("runtime-retry"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(Theme::wide);
    const Theme theme = Theme::current();
    auto* symbol = new QLabel(this);
    symbol->setObjectName(QStringLiteral("runtime-retry-symbol"));
    symbol->setAccessibleName(systemImage);
    symbol->setPixmap(symbolPixmap(systemImage, 16, theme.color(Theme::Role::SecondaryText), devicePixelRatioF()));
    auto* label = new QLabel(title, this);
    label->setObjectName(QStringLiteral("runtime-retry-title"));
    // Plain text keeps any markup characters in the title visible as typed.
    label->setTextFormat(Qt::PlainText);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, theme.color(Theme::Role::SecondaryText));
    label->setPalette(palette);
    layout->addWidget(symbol);
    layout->addWidget(label);
    layout->addStretch(1);
    m_tryAgain->setObjectName(QStringLiteral("runtime-try-again"));
    m_tryAgain->setAccessibleName(QStringLiteral("Try Again"));
    layout->addWidget(m_tryAgain);
    connect(m_tryAgain, &QPushButton::clicked, this, [action = std::move(action)] { action(); });
}

} // namespace vorlix
