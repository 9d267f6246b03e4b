/*
 * Paints hover cards as pictures on an overlay instead of showing real popup windows.
 * hoverPopover() attaches a HoverPopoverSource to a widget; on Enter it finds the nearest host and
 * calls show(), and on Leave or Hide it calls hide() on that same host. The host keeps a Card per
 * identifier, with a snapshot of the content and an animation from 0 to 1 that paintEvent() reads
 * as opacity and scale. A card that is leaving stays in m_cards until its fade ends, so a source
 * entered again in that time gets the same card back.
 */
#include "UIShared/Views/HoverPopover.h"

#include "UIShared/Theme/Theme.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include <algorithm>

namespace vorlix {

namespace {

// The dynamic property under which a covered widget keeps a pointer to its host; the constructor
// writes it and nearest() reads it.
const char* const hostProperty = "vorlixHoverPopoverHost";

// Watches one source's hover and tells its host.
class HoverPopoverSource final : public QObject {
public:
    // A child of the source, so it lives exactly as long as the source unless deleted earlier.
    HoverPopoverSource(QWidget* source, HoverPopoverContent content) : QObject(source), m_source(source), m_content(std::move(content))
    {
        source->installEventFilter(this);
        source->setAttribute(Qt::WA_Hover);
    }
    // Fades out a card still shown when the source is destroyed. The host is held by a QPointer,
    // so one destroyed earlier is skipped.
    ~HoverPopoverSource() override { leave(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_source) {
            switch (event->type()) {
            case QEvent::Enter:
                enter();
                break;
            case QEvent::Leave:
            // A source hidden under the pointer must lose its card too. A Leave and a Hide in a
            // row do no harm, as leave() forgets the host the first time.
            case QEvent::Hide:
                leave();
                break;
            default:
                break;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void enter()
    {
        // Looked up at each entry, so a source moved under another host, or given one later, uses
        // the right one. It is kept so that leave() reaches the host that has the card.
        m_host = HoverPopoverHost::nearest(m_source);
        if (m_host)
            m_host->show(m_id, m_source, m_content);
    }
    void leave()
    {
        if (m_host)
            m_host->hide(m_id);
        m_host = nullptr;
    }

    QWidget* m_source;
    HoverPopoverContent m_content;
    UUID m_id = UUID::random();
    QPointer<HoverPopoverHost> m_host;
};

} // namespace

HoverPopoverHost::HoverPopoverHost(QWidget* content) : QWidget(content)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    setGeometry(content->rect());
    content->installEventFilter(this);
    // Stored as a plain QObject pointer, the type nearest() asks the property for.
    content->setProperty(hostProperty, QVariant::fromValue(static_cast<QObject*>(this)));
    raise();
    // Qualified because the three-argument show() of this class hides the inherited one.
    QWidget::show();
}

HoverPopoverHost* HoverPopoverHost::install(QWidget* content)
{
    return new HoverPopoverHost(content);
}

HoverPopoverHost* HoverPopoverHost::nearest(const QWidget* source)
{
    // The walk starts at the source itself and goes up. The class has no Q_OBJECT, so qobject_cast
    // can check for no more than a QWidget; the static_cast relies on the property holding nothing
    // but a host.
    for (const QWidget* widget = source; widget; widget = widget->parentWidget()) {
        if (auto* host = qobject_cast<QWidget*>(widget->property(hostProperty).value<QObject*>()))
            return static_cast<HoverPopoverHost*>(host);
    }
    return nullptr;
}

// The anchor is relative to the host's top left corner. In a host from 0 to 400, a 200-wide card
// may have its centre from 120 to 280, so an anchor centred at 30 with its top at 150 gives (120,
// 142). In a 220-wide host the limits cross, 120 against 100, and the centre is 110.
QPointF HoverPopoverHost::cardBottomCentre(const QRectF& hostBounds, const QRectF& anchor, const QSizeF& cardSize)
{
    const qreal half = cardSize.width() / 2;
    const qreal lowest = hostBounds.left() + half + edgeInset;
    const qreal highest = hostBounds.right() - half - edgeInset;
    const qreal x = highest >= lowest ? std::min(std::max(hostBounds.left() + anchor.center().x(), lowest), highest) : hostBounds.center().x();
    return { x, hostBounds.top() + anchor.top() - gap };
}

void HoverPopoverHost::show(const UUID& id, QWidget* source, const HoverPopoverContent& content)
{
    // A null widget returns before anything changes, so a card already fading out goes on fading.
    auto widget = content ? content() : nullptr;
    if (!widget)
        return;
    // A widget that was not shown yet has neither its final style nor its size, and grab() needs
    // both. The widget is destroyed on return, so the card is a still picture until the next
    // entry.
    widget->ensurePolished();
    widget->adjustSize();
    widget->setAttribute(Qt::WA_DontShowOnScreen);
    QPixmap picture = widget->grab();
    auto found = std::find_if(m_cards.begin(), m_cards.end(), [&](const Card& card) { return card.id == id; });
    if (found == m_cards.end()) {
        Card card { id, source, picture, new QVariantAnimation(this), false };
        card.appearance->setDuration(animationMilliseconds);
        card.appearance->setEasingCurve(QEasingCurve::OutCubic);
        connect(card.appearance, &QVariantAnimation::valueChanged, this, [this] { update(); });
        m_cards.push_back(card);
        // push_back() may move the cards in memory, which makes the earlier iterator invalid.
        found = m_cards.end() - 1;
    } else {
        found->picture = picture;
        found->source = source;
    }
    found->isLeaving = false;
    QVariantAnimation* animation = found->appearance;
    // Entering again while the card has faded to 0.4 runs from 0.4 to 1 without a jump; otherwise
    // the card starts from 0.
    const QVariant from = animation->state() == QAbstractAnimation::Running ? animation->currentValue() : QVariant(0.0);
    animation->stop();
    animation->setStartValue(from);
    animation->setEndValue(1.0);
    animation->start();
    raise();
    update();
}

void HoverPopoverHost::hide(const UUID& id)
{
    const auto found = std::find_if(m_cards.begin(), m_cards.end(), [&](const Card& card) { return card.id == id; });
    // A card already leaving keeps its running fade instead of starting another.
    if (found == m_cards.end() || found->isLeaving)
        return;
    found->isLeaving = true;
    QVariantAnimation* animation = found->appearance;
    const QVariant from = animation->state() == QAbstractAnimation::Running ? animation->currentValue() : QVariant(1.0);
    animation->stop();
    animation->setStartValue(from);
    animation->setEndValue(0.0);
    // The card goes once it has faded, unless its source was entered again meanwhile.
    connect(animation, &QAbstractAnimation::finished, this, [this, id] {
        // Looked up again by identifier, since the vector may have changed during the fade.
        // Leaving, entering and leaving again can connect this twice; the first call erases the
        // card and the second finds none.
        const auto card = std::find_if(m_cards.begin(), m_cards.end(), [&](const Card& shown) { return shown.id == id; });
        if (card == m_cards.end() || !card->isLeaving)
            return;
        // Deleted later because the animation is still emitting finished() at this point.
        card->appearance->deleteLater();
        m_cards.erase(card);
        update();
    }, Qt::SingleShotConnection);
    animation->start();
    update();
}

std::vector<UUID> HoverPopoverHost::shownCardIDs() const
{
    std::vector<UUID> ids;
    for (const auto& card : m_cards) {
        if (!card.isLeaving)
            ids.push_back(card.id);
    }
    return ids;
}

QRectF HoverPopoverHost::rectOf(const Card& card) const
{
    // The card can outlive its source while it fades; the empty rectangle makes paintEvent() skip
    // it.
    if (!card.source)
        return {};
    // Mapping to the parent gives host coordinates, as the host covers the parent from its top
    // left corner. A 200x80 card with its bottom centre at (120, 142) lies at (20, 62).
    const QRectF anchor(card.source->mapTo(parentWidget(), QPoint(0, 0)), QSizeF(card.source->size()));
    const QSizeF size = card.picture.deviceIndependentSize();
    const QPointF bottom = cardBottomCentre(QRectF(rect()), anchor, size);
    return { bottom.x() - size.width() / 2, bottom.y() - size.height(), size.width(), size.height() };
}

QRectF HoverPopoverHost::cardRect(const UUID& id) const
{
    const auto found = std::find_if(m_cards.begin(), m_cards.end(), [&](const Card& card) { return card.id == id; });
    return found == m_cards.end() ? QRectF() : rectOf(*found);
}

bool HoverPopoverHost::eventFilter(QObject* watched, QEvent* event)
{
    // A child added to the parent later would stack above the host, so the host raises itself
    // again.
    if (watched == parentWidget()) {
        if (event->type() == QEvent::Resize)
            setGeometry(parentWidget()->rect());
        else if (event->type() == QEvent::ChildAdded)
            raise();
    }
    return QWidget::eventFilter(watched, event);
}

void HoverPopoverHost::paintEvent(QPaintEvent*)
{
    if (m_cards.empty())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Theme theme(palette());
    for (const auto& card : m_cards) {
        const QRectF shape = rectOf(card);
        if (shape.isEmpty())
            continue;
        const qreal progress = card.appearance->currentValue().isValid() ? card.appearance->currentValue().toReal() : 1.0;
        painter.save();
        painter.setOpacity(std::clamp(progress, 0.0, 1.0));
        // Scaled from 0.98 about the bottom centre, where the card meets its source.
        const QPointF pivot(shape.center().x(), shape.bottom());
        const qreal scale = 0.98 + 0.02 * std::clamp(progress, 0.0, 1.0);
        // Moving the pivot to the origin, scaling and moving back keeps the bottom centre in
        // place; at progress 0.5 the scale is 0.99.
        painter.translate(pivot);
        painter.scale(scale, scale);
        painter.translate(-pivot);
        QPainterPath background;
        background.addRoundedRect(shape, cardCornerRadius, cardCornerRadius);
        painter.fillPath(background, theme.color(Theme::Role::ThinMaterial));
        painter.setPen(QPen(theme.color(Theme::Role::Quaternary), 1));
        painter.drawPath(background);
        // Set after the outline is drawn, so that the clip rounds the picture's corners without
        // cutting the outline's outer half.
        painter.setClipPath(background);
        painter.drawPixmap(shape.topLeft(), card.picture);
        painter.restore();
    }
}

void hoverPopover(QWidget* source, HoverPopoverContent content)
{
    // Owned by the source through its parent. A second call for the same source adds another card
    // with its own identifier and does not replace the first.
    new HoverPopoverSource(source, std::move(content));
}

} // namespace vorlix
