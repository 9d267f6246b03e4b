/*
 * Shows a row of pictures, each with a remove button, in a scroll area without visible scroll
 * bars. setItems() throws the old thumbnails away, builds new ones and then fixes the strip's
 * height to fit, down to nothing for an empty list. A click on a remove button only passes the
 * item's id to the callback; the picture stays until the caller sets a new list. The layout given
 * at construction decides between square crops and fitted widths, and whether a button sits inside
 * its picture or on its corner.
 */
#include "UIShared/Views/ThumbnailStrip.h"

#include "Graphics/Symbols/Icons.h"
#include "UIShared/Theme/FocusRing.h"
#include "UIShared/Theme/Theme.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>

namespace vorlix {

namespace {

constexpr int buttonSide = 16;

// The remove control: a grey cross on a white disc, with a faint outline.
class RemoveButton final : public QAbstractButton {
public:
    RemoveButton(const QString& name, QWidget* parent) : QAbstractButton(parent)
    {
        setAccessibleName(name);
        setToolTip(name);
        setCursor(Qt::ArrowCursor);
        setFixedSize(buttonSide, buttonSide);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // A one-pixel pen reaches half a pixel to each side of its line, so the inset keeps the
        // disc's edge inside the widget.
        const QRectF disc = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(QPen(Qt::white, 1));
        painter.setBrush(Qt::white);
        painter.drawEllipse(disc);
        paintSymbol(painter, QStringLiteral("xmark.circle.fill"), disc.adjusted(1, 1, -1, -1), Qt::gray);
        FocusRing::drawIfShown(painter, *this, rect(), buttonSide / 2.0);
    }
};

} // namespace

class ThumbnailStrip::Thumbnail final : public QWidget {
public:
    Thumbnail(const Layout& layout, QImage image, const QString& removeName, QWidget* parent)
        // A button on the corner hangs half outside the picture: it sits on the row, over it.
        : QWidget(parent)
        , m_layout(layout)
        , m_image(std::move(image))
        , m_remove(new RemoveButton(removeName, layout.buttonOnCorner ? parent : this))
    {
        int width = layout.squareSide;
        if (!width) {
            // Fitted: the width follows the picture's shape.
            const QSize size = m_image.size();
            // A picture of 300 by 200 at height 60 becomes 90 wide. One of 1 by 1000 would round
            // to 0 and is held at 1. An empty picture gets a square, which also avoids dividing by
            // zero.
            width = size.isEmpty() ? layout.height
                                   : std::max(1, static_cast<int>(std::lround(double(size.width()) * layout.height / size.height())));
        }
        const int height = layout.squareSide ? layout.squareSide : layout.height;
        setFixedSize(width, height);
        placeButton();
        // A corner button is a child of the row but in no layout, so nothing else would show it
        // once the row is on screen.
        m_remove->show();
    }
    ~Thumbnail() override
    {
        // A corner button belongs to the row, so it would outlive its picture if it were not
        // deleted here. An inner button is a child and goes with the thumbnail.
        if (m_remove->parent() != this)
            delete m_remove;
    }
    QAbstractButton* removeButton() const { return m_remove; }

protected:
    // A corner button is a sibling and does not follow by itself when the row's layout moves the
    // picture.
    void moveEvent(QMoveEvent*) override { placeButton(); }
    void resizeEvent(QResizeEvent*) override { placeButton(); }
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const QRectF frame = rect();
        QPainterPath shape;
        shape.addRoundedRect(frame, m_layout.cornerRadius, m_layout.cornerRadius);
        painter.save();
        painter.setClipPath(shape);
        // The crop below divides by the picture's size, so a null image must not get there. It
        // leaves just the outline.
        if (!m_image.isNull()) {
            // Cropped into a square, or fitted to the frame, which already has the picture's shape.
            const QSizeF source = m_image.size();
            QRectF from(QPointF(0, 0), source);
            if (m_layout.squareSide) {
                // The larger scale fills the square and cuts off the rest evenly. For 300 by 200
                // in a square of 60 the scales are 0.2 and 0.3; 0.3 shows 200 by 200 source
                // pixels, starting at x = 50.
                const double scale = std::max(frame.width() / source.width(), frame.height() / source.height());
                const QSizeF shown(frame.width() / scale, frame.height() / scale);
                from = QRectF(QPointF((source.width() - shown.width()) / 2, (source.height() - shown.height()) / 2), shown);
            }
            painter.drawImage(frame, m_image, from);
        }
        // Drops the rounded clip before the outline is drawn.
        painter.restore();
        // The inner hairline: lighter than the picture in a dark look, darker in a light one.
        const Theme theme(palette());
        QColor edge = theme.color(Theme::Role::Quaternary);
        edge.setAlphaF(0.12f);
        painter.setCompositionMode(theme.isDark() ? QPainter::CompositionMode_Lighten : QPainter::CompositionMode_Darken);
        painter.setPen(QPen(edge, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(frame.adjusted(0.5, 0.5, -0.5, -0.5), m_layout.cornerRadius, m_layout.cornerRadius);
    }

private:
    void placeButton()
    {
        // These are the row's coordinates, unlike the thumbnail's own ones in the other branch. A
        // picture at x = 10 that is 60 wide has its edge at 70, so the button covers 62 to 78. The
        // half above the picture lies in the row's vertical padding, and padding under 8 would cut
        // it off.
        if (m_layout.buttonOnCorner) {
            // Centred on the top trailing corner, taking no room of the row's layout.
            m_remove->move(geometry().right() + 1 - buttonSide / 2, geometry().top() - buttonSide / 2);
            // Thumbnails added later are stacked higher and could cover the part that hangs over
            // the next picture.
            m_remove->raise();
        } else {
            m_remove->move(width() - buttonSide - 8, 8);
        }
    }

    Layout m_layout;
    QImage m_image;
    RemoveButton* m_remove;
};

ThumbnailStrip::ThumbnailStrip(Layout layout, std::function<void(const std::string& id)> onRemove, QWidget* parent)
    : QScrollArea(parent)
    , m_layout(std::move(layout))
    , m_onRemove(std::move(onRemove))
    , m_row(new QWidget)
    , m_rowLayout(new QHBoxLayout(m_row))
{
    setFrameShape(QFrame::NoFrame);
    // Tab reaches the remove buttons, not the strip: the strip draws no focus, and without
    // pictures it is no higher than nothing.
    setFocusPolicy(Qt::NoFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidgetResizable(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    viewport()->setAutoFillBackground(false);
    m_row->setAutoFillBackground(false);
    m_rowLayout->setSpacing(m_layout.spacing);
    m_rowLayout->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // QScrollArea takes ownership of the row here. Qt wants the widget's layout in place before
    // this call, which is why the row gets its layout in the initialiser list.
    setWidget(m_row);
    // Starts the strip at height 0 until there are pictures.
    setItems({});
}

void ThumbnailStrip::setItems(std::vector<Item> items)
{
    // Stored first, because sizeHint() below reads m_items to tell whether the strip is empty.
    m_items = std::move(items);
    for (Thumbnail* thumbnail : m_thumbnails)
        delete thumbnail;
    m_thumbnails.clear();
    const int vertical = m_items.empty() ? 0 : m_layout.verticalPadding;
    m_rowLayout->setContentsMargins(m_layout.horizontalPadding, vertical, m_layout.horizontalPadding, vertical);
    for (const Item& item : m_items) {
        auto* thumbnail = new Thumbnail(m_layout, item.image, m_layout.removeName, m_row);
        // The handler keeps its own copy of the id, since the item it came from goes when the list
        // is next replaced.
        const std::string id = item.id;
        connect(thumbnail->removeButton(), &QAbstractButton::clicked, this, [this, id] {
            if (m_onRemove)
                m_onRemove(id);
        });
        m_rowLayout->addWidget(thumbnail);
        m_thumbnails.push_back(thumbnail);
    }
    // The height is fixed, so it has to be set again whenever the strip goes from empty to filled
    // or back.
    setFixedHeight(sizeHint().height());
    updateGeometry();
}

QAbstractButton* ThumbnailStrip::removeButton(std::size_t index) const
{
    return index < m_thumbnails.size() ? m_thumbnails[index]->removeButton() : nullptr;
}

// The pointers stay valid only until the next setItems(), which deletes the thumbnails.
std::vector<QWidget*> ThumbnailStrip::thumbnails() const
{
    return { m_thumbnails.begin(), m_thumbnails.end() };
}

QSize ThumbnailStrip::sizeHint() const
{
    if (m_items.empty())
        return { 0, 0 };
    // A squareSide of 0 means fitted pictures, whose height comes from the layout. A side of 60
    // with a vertical padding of 10 gives a strip 80 high.
    const int height = m_layout.squareSide ? m_layout.squareSide : m_layout.height;
    return { m_row->sizeHint().width(), height + 2 * m_layout.verticalPadding };
}

} // namespace vorlix
