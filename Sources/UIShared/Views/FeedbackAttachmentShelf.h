#pragma once

#include "UIShared/Views/ThumbnailStrip.h"

#include <functional>
#include <string>
#include <vector>

namespace vorlix {

// The screenshots of a feedback report as a strip of 120-point-high thumbnails, as wide as
// each picture's shape makes them, each with a "Remove Photo" button. The form owns the list:
// removing calls `onRemove` with the picture's identifier. Main thread.
class FeedbackAttachmentShelf final : public QWidget {
public:
    using Attachment = ThumbnailStrip::Item;
    static constexpr int thumbnailHeight = 120;

    FeedbackAttachmentShelf(
        std::vector<Attachment> attachments, std::function<void(const std::string& id)> onRemove, QWidget* parent = nullptr);

    void setAttachments(std::vector<Attachment> attachments);
    ThumbnailStrip* strip() const { return m_strip; }

private:
    ThumbnailStrip* m_strip;
};

} // namespace vorlix
