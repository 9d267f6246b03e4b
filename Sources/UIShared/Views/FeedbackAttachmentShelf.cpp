#include "UIShared/Views/FeedbackAttachmentShelf.h"

#include <QVBoxLayout>

namespace vorlix {

FeedbackAttachmentShelf::FeedbackAttachmentShelf(
    std::vector<Attachment> attachments, std::function<void(const std::string& id)> onRemove, QWidget* parent)
    : QWidget(parent)
    , m_strip(new ThumbnailStrip(ThumbnailStrip::Layout { .height = thumbnailHeight,
                                     .spacing = 4,
                                     .cornerRadius = 12,
                                     // The form's section runs the strip to its edges and insets the pictures.
                                     .horizontalPadding = 0,
                                     .removeName = QStringLiteral("Remove Photo") },
          std::move(onRemove), this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_strip);
    setAttachments(std::move(attachments));
}

void FeedbackAttachmentShelf::setAttachments(std::vector<Attachment> attachments)
{
    m_strip->setItems(std::move(attachments));
    // An empty list is an empty strip of the thumbnails' height, with no placeholder.
    m_strip->setFixedHeight(thumbnailHeight);
}

} // namespace vorlix
