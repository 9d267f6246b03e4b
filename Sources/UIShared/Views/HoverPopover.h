#pragma once

#include "Base/Core/UUID.h"

#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QVariantAnimation;

namespace vorlix {

// The card content of a hover popover: built each time the card is shown, never before. A
// null widget shows no card.
using HoverPopoverContent = std::function<std::unique_ptr<QWidget>()>;

// Draws the hover cards of the sources inside the widget it covers: an overlay child that
// follows its parent's size, stays on top and takes no clicks or hover, so a card can never
// take the pointer from its source. Cards appear and go with a 0.1 s scale-and-fade. Main thread.
class HoverPopoverHost final : public QWidget {
public:
    static constexpr qreal edgeInset = 20;
    static constexpr qreal gap = 8;
    static constexpr qreal cardCornerRadius = 12;
    static constexpr int animationMilliseconds = 100;

    // Covers `content` with a host; its popovers are the ones of sources inside `content`.
    static HoverPopoverHost* install(QWidget* content);
    // The host of the nearest ancestor that has one, or none.
    static HoverPopoverHost* nearest(const QWidget* source);

    // The centre of a card's bottom edge: centred over the anchor, at least `edgeInset` from
    // both side edges of the host, or centred in the host when it is too narrow for that; `gap`
    // above the anchor, without any vertical clamping.
    static QPointF cardBottomCentre(const QRectF& hostBounds, const QRectF& anchor, const QSizeF& cardSize);

    struct Card {
        UUID id;
        QPointer<QWidget> source;
        QPixmap picture;
        QVariantAnimation* appearance = nullptr;
        bool isLeaving = false;
    };

    void show(const UUID& id, QWidget* source, const HoverPopoverContent& content);
    void hide(const UUID& id);
    // The cards shown now, leaving ones excluded, in the order their sources were entered.
    std::vector<UUID> shownCardIDs() const;
    // A card's rectangle in the host's coordinates; empty for an unknown one.
    QRectF cardRect(const UUID& id) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    explicit HoverPopoverHost(QWidget* content);
    QRectF rectOf(const Card& card) const;

    std::vector<Card> m_cards;
};

// Makes `source` show a card of `content` above itself while the pointer is over it, in its
// nearest host; without a host nothing is drawn. The card keeps one identity for the source's
// lifetime.
void hoverPopover(QWidget* source, HoverPopoverContent content);

} // namespace vorlix
