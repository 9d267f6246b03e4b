#pragma once

#include <QImage>
#include <QSize>
#include <QSizeF>

#include <memory>

class QByteArray;
class QString;

namespace vorlix {

// A PDF document, of which the first page is what is shown: its size and its picture.
class PDFDocument {
public:
    virtual ~PDFDocument() = default;
    // The first page's size, in points.
    virtual QSizeF firstPageSize() const = 0;
    // The first page drawn at `size`; null when it cannot be drawn.
    virtual QImage renderFirstPage(QSize size) = 0;
};

// Documents are opened with Qt PDF in a library of its own (Graphics/PDFLibrary/), loaded at the
// first PDF to be shown (a file's preview, a device's bezel), so that no program loads Qt PDF
// and the image decoders it brings at its start. The library exports one function, which
// returns these; both sides are built together, so the table has no version.
struct PDFFunctions {
    // The document in the file, or null when it cannot be read or has no page.
    std::shared_ptr<PDFDocument> (*openFile)(const QString& path);
    // The document in `bytes` (which it keeps), or null when it cannot be read or has no page.
    std::shared_ptr<PDFDocument> (*openData)(const QByteArray& bytes);
};

inline constexpr const char* pdfLibraryName = "libvorlix-pdf.so";
inline constexpr const char* pdfLibraryEntryPoint = "vorlixPDFFunctions";

// The library's functions, loaded by the first call that finds the library (from any thread);
// null when it cannot be loaded, which is logged: no PDF is drawn then. A call after a failure
// looks again.
const PDFFunctions* loadPDF();

} // namespace vorlix
