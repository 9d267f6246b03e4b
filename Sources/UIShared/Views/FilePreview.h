#pragma once

#include <QImage>
#include <QSize>
#include <QString>

#include <cstddef>
#include <filesystem>

namespace vorlix {

// What a preview shows of a file. Previewed files come from agents' projects and are not
// trusted: images decode under an allocation limit and are scaled to the preview, a PDF shows
// only its first page, a text shows at most its first mebibyte, and nothing is run.
struct FilePreview {
    enum class Kind { Image, PDF, Text, Other };

    Kind kind = Kind::Other;
    QImage image; // Image, PDF
    QString text; // Text
    bool isTruncated = false; // Text: the file goes on past what is shown
    QString name; // the file's name, for every kind
    QString mimeType;

    static constexpr std::size_t textLimit = 1024 * 1024;
    static constexpr int pdfRenderLimit = 2048; // pixels, the page's longer side at most

    // Reads the file as a preview at most `size` (for images and pages). Blocking: run it off
    // the main thread. An unreadable file of a known kind falls back to Other.
    static FilePreview load(const std::filesystem::path& path, QSize size);
};

} // namespace vorlix
