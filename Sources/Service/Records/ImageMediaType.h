#pragma once

#include "AI/Model/AIContentBlocks.h"

#include <QMimeType>

#include <optional>
#include <vector>

namespace vorlix {

// The four image formats that messages and feedback carry, coded as their MIME types. The
// conversation model's media type is the same concept, so it is the same type.
using ImageMediaType = AIImageBlock::Source::Base64::MediaType;

// The content types of the four formats that this system knows, in the order jpeg, png, gif,
// webp, for views that accept dropped or pasted images. Built once.
const std::vector<QMimeType>& supportedContentTypes();

// The first of jpeg, png, gif, webp that the content type is or inherits from.
std::optional<ImageMediaType> imageMediaType(const QMimeType& contentType);

} // namespace vorlix
