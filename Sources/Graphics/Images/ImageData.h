#pragma once

#include "Base/Core/Data.h"

#include <QImage>
#include <QImageReader>

#include <filesystem>
#include <optional>

namespace vorlix {

// Decoding images that come from outside (an agent's project, a peer): at most this many
// megabytes of pixels are allocated, so a small file that claims a huge picture fails instead
// of exhausting memory.
inline constexpr int imageAllocationLimitMegabytes = 64;
// The user's own pictures (pasted, dropped or chosen as attachments) may be larger photos: they
// are read up to this many bytes and decoded within this many megabytes of pixels.
inline constexpr qint64 attachmentReadLimitBytes = qint64(50) * 1024 * 1024;
inline constexpr int attachmentAllocationLimitMegabytes = 256;

// Whether the picture the reader announces fits the allocation limit (four bytes a pixel); a
// reader that announces no size is left to Qt's own limit, which is set too.
bool fitsAllocationLimit(QImageReader& reader, int limitMegabytes = imageAllocationLimitMegabytes);

// The picture in `bytes` (any format Qt reads), or absent when it cannot be read or would need
// more than the allocation limit.
std::optional<QImage> imageFromData(const Data& bytes, int limitMegabytes = imageAllocationLimitMegabytes);
// The same for the picture in a file.
std::optional<QImage> imageFromFile(const std::filesystem::path& file);
// A regular file's whole bytes, or absent when it cannot be read or is larger than `limit`.
std::optional<Data> readFileWithin(const std::filesystem::path& file, qint64 limit);
// The image as PNG bytes; absent for an empty image or when encoding fails.
std::optional<Data> pngData(const QImage& image);

} // namespace vorlix
