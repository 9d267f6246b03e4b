// The PDF library (Graphics/Images/PDFLibrary.h): documents opened with Qt PDF, which only this
// library links.
#include "Graphics/Images/PDFLibrary.h"

#include <QBuffer>
#include <QByteArray>
#include <QPdfDocument>
#include <QString>

namespace vorlix {

namespace {

class QtPDFDocument final : public PDFDocument {
public:
    QSizeF firstPageSize() const override { return m_document.pagePointSize(0); }
    QImage renderFirstPage(QSize size) override { return m_document.render(0, size); }

    static std::shared_ptr<PDFDocument> ofFile(const QString& path)
    {
        auto document = std::make_shared<QtPDFDocument>();
        if (document->m_document.load(path) != QPdfDocument::Error::None)
            return nullptr;
        return withPage(std::move(document));
    }

    // Over bytes of its own: the document reads them through the buffer for as long as it lives.
    static std::shared_ptr<PDFDocument> ofData(const QByteArray& bytes)
    {
        auto document = std::make_shared<QtPDFDocument>();
        document->m_bytes = bytes;
        document->m_buffer.setBuffer(&document->m_bytes);
        if (!document->m_buffer.open(QIODevice::ReadOnly))
            return nullptr;
        document->m_document.load(&document->m_buffer);
        return withPage(std::move(document));
    }

private:
    static std::shared_ptr<PDFDocument> withPage(std::shared_ptr<QtPDFDocument> document)
    {
        if (document->m_document.status() != QPdfDocument::Status::Ready || document->m_document.pageCount() < 1)
            return nullptr;
        return document;
    }

    // Members are destroyed in reverse order: the document goes before the buffer it reads
    // and the bytes behind that.
    QByteArray m_bytes;
    QBuffer m_buffer;
    QPdfDocument m_document;
};

} // namespace

} // namespace vorlix

extern "C" __attribute__((visibility("default"))) const vorlix::PDFFunctions* vorlixPDFFunctions()
{
    static const vorlix::PDFFunctions functions {
        .openFile = &vorlix::QtPDFDocument::ofFile,
        .openData = &vorlix::QtPDFDocument::ofData,
    };
    return &functions;
}
