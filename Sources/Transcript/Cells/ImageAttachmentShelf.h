#pragma once

#include "Transcript/Model/PhotoAttachment.h"
#include "UIShared/Views/ThumbnailStrip.h"

#include <functional>
#include <string>
#include <vector>

namespace vorlix {

// The next message's attachments as a row of 64-point square thumbnails with a delete control
// on each one's top trailing corner; 96 points high with attachments, no height without. The
// owner removes an attachment when `onDeleteAttachment` names it. Main thread.
class ImageAttachmentShelf final : public QWidget {
public:
    static constexpr int thumbnailSide = 64;
    static constexpr int padding = 16;

    ImageAttachmentShelf(
        std::vector<PhotoAttachment> attachments, std::function<void(const std::string& id)> onDeleteAttachment, QWidget* parent = nullptr);

    void setAttachments(const std::vector<PhotoAttachment>& attachments);
    ThumbnailStrip* strip() const { return m_strip; }

private:
    ThumbnailStrip* m_strip;
};

} // namespace vorlix
