/*
 * Builds a list row from a framework's texts and one Mark, which is worked out once and then
 * decides the symbol, its colour and whether the request button exists. The constructor lays out
 * the labels and makes the badge and button if they apply; applyPalette() then gives them their
 * fonts and colours. changeEvent() runs applyPalette() again when the palette changes, so it must
 * cope with a missing badge or button.
 */
#include "UIShared/Views/FrameworkCell.h"

#include "Graphics/Symbols/Icons.h"
#include "UIShared/Theme/Theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace vorlix {

namespace {

// Serves as both the label's side and the size asked of the symbol, so that the two agree.
constexpr int statusSide = 18;

} // namespace

// Support wins over use: supported and used gives supported, and isUsed matters only when
// isSupported is false. The labels read m_framework, not the moved-from parameter, so m_framework
// must stay declared before them.
FrameworkCell::FrameworkCell(FrameworkAbstract framework, bool isSupported, bool isUsed,
    std::function<void(const FrameworkAbstract&)> requestFramework, QWidget* parent)
    : QWidget(parent)
    , m_framework(std::move(framework))
    , m_mark(isSupported ? Mark::supported
              : isUsed   ? Mark::unsupportedInUse
                         : Mark::unsupported)
    , m_requestFramework(std::move(requestFramework))
    , m_name(new QLabel(QString::fromStdString(m_framework.name), this))
    , m_abstract(new QLabel(QString::fromStdString(m_framework.abstract), this))
    , m_status(new QLabel(this))
{
    auto* row = new QHBoxLayout(this);
    auto* column = new QVBoxLayout();
    column->setSpacing(8);
    auto* text = new QVBoxLayout();
    auto* title = new QHBoxLayout();
    QFont medium = m_name->font();
    medium.setWeight(QFont::Medium);
    m_name->setFont(medium);
    title->addWidget(m_name);
    if (m_framework.version) {
        m_badge = new QLabel(QStringLiteral("iOS %1+").arg(QString::fromStdString(*m_framework.version)), this);
        m_badge->setContentsMargins(6, 2, 6, 2);
        title->addWidget(m_badge);
    }
    // Takes the spare width, which keeps the name and badge together at the leading edge.
    title->addStretch(1);
    text->addLayout(title);
    text->addWidget(m_abstract);
    column->addLayout(text);
    if (m_mark == Mark::unsupported) {
        m_request = new QPushButton(QStringLiteral("Request Framework"), this);
        m_request->setFlat(true);
        m_request->setCursor(Qt::PointingHandCursor);
        // The callback gets the cell's own copy of the framework; with an empty function a click
        // does nothing.
        connect(m_request, &QPushButton::clicked, this, [this] {
            if (m_requestFramework)
                m_requestFramework(m_framework);
        });
        column->addWidget(m_request, 0, Qt::AlignLeft);
    }
    row->addLayout(column, 1);
    m_status->setFixedSize(statusSide, statusSide);
    // Both unsupported marks share one accessible name; their colour alone tells them apart.
    m_status->setAccessibleName(m_mark == Mark::supported ? QStringLiteral("Supported") : QStringLiteral("Not supported"));
    row->addWidget(m_status, 0, Qt::AlignVCenter);
    // Comes last because it styles the badge and button and draws the mark, which must exist by
    // then.
    applyPalette();
}

// The colours are fixed in child palettes, a style sheet and a pixmap, so a new palette means
// setting them again. applyPalette() sets palettes on the children and not on the cell, so it does
// not bring this event back here.
void FrameworkCell::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange)
        applyPalette();
    QWidget::changeEvent(event);
}

void FrameworkCell::applyPalette()
{
    const Theme theme(palette());
    QPalette secondary = palette();
    secondary.setColor(QPalette::WindowText, theme.color(Theme::Role::SecondaryText));
    m_abstract->setPalette(secondary);
    m_abstract->setFont(theme.font(Theme::TypeSize::Callout));
    if (m_badge) {
        m_badge->setPalette(secondary);
        m_badge->setFont(theme.font(Theme::TypeSize::Footnote));
        m_badge->setAutoFillBackground(false);
        const QColor fill = theme.color(Theme::Role::Quaternary);
        // Red, green and blue go in as 0 to 255 but alpha as a fraction: an alpha of 51 is written
        // as about 0.2.
        m_badge->setStyleSheet(QStringLiteral("background-color: rgba(%1,%2,%3,%4); border-radius: 4px;")
                                   .arg(fill.red())
                                   .arg(fill.green())
                                   .arg(fill.blue())
                                   .arg(fill.alphaF()));
    }
    if (m_request) {
        // Starts from the button's own palette so that just its text colour changes.
        QPalette tint = m_request->palette();
        tint.setColor(QPalette::ButtonText, theme.color(Theme::Role::Accent));
        m_request->setPalette(tint);
        m_request->setFont(theme.font(Theme::TypeSize::Callout));
    }
    QColor mark = m_mark == Mark::supported ? theme.color(Theme::Role::Success)
        : m_mark == Mark::unsupportedInUse  ? theme.color(Theme::Role::Failure)
                                            : theme.color(Theme::Role::Quaternary);
    const QString symbol = m_mark == Mark::supported ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("xmark.circle.fill");
    m_status->setPixmap(symbolPixmap(symbol, statusSide, mark, devicePixelRatioF()));
}

} // namespace vorlix
