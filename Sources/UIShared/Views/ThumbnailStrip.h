#pragma once

#include <QImage>
#include <QScrollArea>

#include <functional>
#include <string>
#include <vector>

class QAbstractButton;
class QHBoxLayout;

namespace vorlix {

// A row of picture thumbnails, each with a small remove button at its top trailing corner, in
// a horizontal scroll area without scroll bars. The strip changes nothing itself: removing one
// calls `onRemove` with its identifier, and the thumbnail goes when the owner sets the new list.
// Main thread.
class ThumbnailStrip final : public QScrollArea {
public:
    struct Item {
        std::string id;
        QImage image;
    };
    struct Layout {
        int height = 64; // every thumbnail's height
        int squareSide = 0; // when set, thumbnails are this square and the picture is cropped into it
        int spacing = 16;
        int cornerRadius = 8;
        int horizontalPadding = 0;
        int verticalPadding = 0; // only while there are thumbnails; none takes no height
        bool buttonOnCorner = false; // the button's centre on the corner, else inset by its padding
        QString removeName; // the remove buttons' accessible name
    };

    ThumbnailStrip(Layout layout, std::function<void(const std::string& id)> onRemove, QWidget* parent = nullptr);

    void setItems(std::vector<Item> items);
    const std::vector<Item>& items() const { return m_items; }
    // The remove button of the thumbnail at this position, or none.
    QAbstractButton* removeButton(std::size_t index) const;
    // The thumbnail widgets, in order, for their geometry.
    std::vector<QWidget*> thumbnails() const;

    QSize sizeHint() const override;
    // Narrower than its thumbnails: the rest scrolls.
    QSize minimumSizeHint() const override { return { 0, sizeHint().height() }; }

private:
    class Thumbnail;

    Layout m_layout;
    std::function<void(const std::string&)> m_onRemove;
    std::vector<Item> m_items;
    QWidget* m_row;
    QHBoxLayout* m_rowLayout;
    std::vector<Thumbnail*> m_thumbnails;
};

} // namespace vorlix
