#pragma once

#include "Base/Core/Data.h"
#include "Simulator/Display/VectorPath.h"

#include <QByteArray>
#include <QImage>
#include <QSize>

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>

namespace vorlix {

class PDFDocument;

// The bezel PDF's page as a picture. As with the platform's image of a PDF, its size is known at
// once and its pixels are drawn only when first asked for: most callers want the proportions
// alone, and a device-sized bitmap costs milliseconds and megabytes for every lent device.
// Copies share the page and the pixels once drawn.
class BezelImage {
public:
    // The first page of the PDF in `pdf`, opened only when first drawn, at `size`.
    BezelImage(QByteArray pdf, QSize size);
    // The page of a loaded document, drawn at `size`.
    BezelImage(std::shared_ptr<PDFDocument> document, QSize size);

    QSize size() const { return m_state->size; }
    bool isNull() const { return m_state->size.isEmpty(); }
    // Drawn on the first call, the same pixels afterwards; null when the page cannot be drawn.
    QImage image() const;

private:
    struct State {
        // The file's bytes until the document is opened from them.
        QByteArray pdf;
        std::shared_ptr<PDFDocument> document;
        QSize size;
        std::mutex mutex;
        std::optional<QImage> drawn;
    };
    std::shared_ptr<State> m_state;
};

// The picture of a device's hardware and the outline of its screen, from the device type's
// bezel PDF. Either may be missing; callers draw without what is absent.
struct BezelAssets {
    std::optional<BezelImage> bezelImage;
    std::optional<VectorPath> bezelPath;
};

// A PDF page's media box, in PDF points.
struct PDFMediaBox {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
};

// The media box of a PDF's only page, when the file says it plainly: an array of four numbers in
// the page's own dictionary, nothing that changes the page's size (a crop box, a rotation, a user
// unit) anywhere, and sides of at most the largest page a PDF may declare. Anything else is
// nothing, and the size has to come from a full PDF reader.
std::optional<PDFMediaBox> bezelMediaBox(std::span<const std::uint8_t> pdf);

// Bezel PDFs are small drawings; anything larger is not one.
inline constexpr std::uintmax_t maximumBezelFileSize = 16 * 1024 * 1024;

// The text of the file's first stream, scanned as raw bytes (no PDF parsing): the stream is taken
// as zlib data whose header and checksum are skipped unchecked.
std::optional<std::string> bezelContentStream(std::span<const std::uint8_t> pdf);
// Raw DEFLATE into at most `capacity` bytes; what does not fit is cut off, a broken stream gives
// what was decoded before the fault (nothing when that is nothing).
Data inflateRawDeflate(std::span<const std::uint8_t> compressed, std::size_t capacity);
// The first painted path with a curve, normalised to the box's longer side with y flipped.
std::optional<VectorPath> bezelPath(std::string_view contentStream, const PDFMediaBox& mediaBox);

// What a device type's resources folder holds: the first UUID-named ".pdf" file, as a rendered
// page and an outline. Never fails.
BezelAssets bezelAssets(const std::string& bundlePath);

} // namespace vorlix
