/*
 * Shows image attachments in a thumbnail strip that fills the shelf. The delete callback goes
 * straight to the strip; the shelf drops no image itself and shows a new list only when
 * setAttachments is called.
 */
#include "Transcript/Cells/ImageAttachmentShelf.h"

#include <QVBoxLayout>

namespace vorlix {

ImageAttachmentShelf::ImageAttachmentShelf(
    std::vector<PhotoAttachment> attachments, std::function<void(const std::string& id)> onDeleteAttachment, QWidget* parent)
    : QWidget(parent)
    , m_strip(new ThumbnailStrip(ThumbnailStrip::Layout { .height = thumbnailSide,
                                     .squareSide = thumbnailSide,
                                     .spacing = 16,
                                     .cornerRadius = 8,
                                     .horizontalPadding = padding,
                                     .verticalPadding = padding,
                                     .buttonOnCorner = true,
                                     .removeName = QStringLiteral("Remove Image") },
          std::move(onDeleteAttachment), this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_strip);
    // The width may grow with the parent, while the height is left to setAttachments.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAttachments(attachments);
}

void ImageAttachmentShelf::setAttachments(const std::vector<PhotoAttachment>& attachments)
{
    std::vector<ThumbnailStrip::Item> items;
    items.reserve(attachments.size());
    for (const PhotoAttachment& attachment : attachments)
        items.push_back({ attachment.id, attachment.nsImage });
    m_strip->setItems(std::move(items));
    // Read after the items are set, so the shelf takes the height the strip has with them.
    setFixedHeight(m_strip->height());
}

} // namespace vorlix
