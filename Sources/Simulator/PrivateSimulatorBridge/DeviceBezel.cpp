#include "Simulator/PrivateSimulatorBridge/DeviceBezel.h"

#include "Base/Core/UUID.h"
#include "Foundation/PropertyList/PropertyListFile.h"
#include "Graphics/Images/PDFLibrary.h"

#include <QByteArray>

#include <zlib.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <string_view>
#include <utility>

namespace vorlix {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view streamStart = "stream\n";
constexpr std::string_view streamEnd = "\nendstream";
// zlib's two header bytes and the Adler-32 checksum behind the DEFLATE data.
constexpr std::size_t zlibHeaderSize = 2;
constexpr std::size_t zlibTrailerSize = 4;
constexpr std::size_t inflationLimit = 20;

std::span<const std::uint8_t>::iterator find(std::span<const std::uint8_t> data, std::string_view needle)
{
    return std::search(data.begin(), data.end(), needle.begin(), needle.end(),
        [](std::uint8_t byte, char wanted) { return byte == static_cast<std::uint8_t>(wanted); });
}

bool isValidUTF8(std::string_view text)
{
    std::size_t index = 0;
    while (index < text.size()) {
        const auto lead = static_cast<std::uint8_t>(text[index]);
        std::size_t length = 0;
        std::uint32_t point = 0;
        if (lead < 0x80) {
            ++index;
            continue;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2;
            point = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            point = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            point = lead & 0x07;
        } else {
            return false;
        }
        if (index + length > text.size())
            return false;
        for (std::size_t i = 1; i < length; ++i) {
            const auto next = static_cast<std::uint8_t>(text[index + i]);
            if ((next & 0xC0) != 0x80)
                return false;
            point = (point << 6) | (next & 0x3F);
        }
        constexpr std::uint32_t smallest[] = { 0, 0, 0x80, 0x800, 0x10000 };
        if (point < smallest[length] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF))
            return false;
        index += length;
    }
    return true;
}

std::string latin1ToUTF8(std::string_view text)
{
    std::string out;
    out.reserve(text.size() * 2);
    for (const char c : text) {
        const auto byte = static_cast<std::uint8_t>(c);
        if (byte < 0x80) {
            out.push_back(c);
        } else {
            out.push_back(static_cast<char>(0xC0 | (byte >> 6)));
            out.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
        }
    }
    return out;
}

// A PDF number as the platform's Double parser takes it: the whole token, C locale.
std::optional<double> number(std::string_view token)
{
    if (token.size() > 1 && token.front() == '+' && token[1] != '-' && token[1] != '+')
        token.remove_prefix(1);
    double value = 0;
    const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), value);
    if (error != std::errc() || end != token.data() + token.size())
        return std::nullopt;
    return value;
}

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

bool isDelimiter(char c)
{
    return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}' || c == '/'
        || c == '%';
}

// PDF text as tokens, in one forward pass that never recurses: the work is bounded by the
// text's length. A content stream's outline is split at white space alone, as the drawing's
// operators are read; the file's own objects are split at PDF's delimiters too, with strings
// and comments passed over whole so that nothing inside them reads as a key.
class PDFTokenizer {
public:
    enum class Split { atWhiteSpace, atDelimiters };

    PDFTokenizer(std::string_view text, Split split) : m_text(text), m_split(split) { }

    // The next token; empty at the end of the text.
    std::string_view next()
    {
        while (true) {
            while (m_index < m_text.size() && isSeparator(m_text[m_index]))
                ++m_index;
            if (m_index == m_text.size() || m_split == Split::atWhiteSpace || m_text[m_index] != '%')
                break;
            while (m_index < m_text.size() && m_text[m_index] != '\n' && m_text[m_index] != '\r')
                ++m_index;
        }
        const std::size_t begin = m_index;
        if (m_index < m_text.size() && m_split == Split::atDelimiters && isDelimiter(m_text[m_index]))
            delimitedToken();
        else
            while (m_index < m_text.size() && !isSeparator(m_text[m_index])
                && !(m_split == Split::atDelimiters && isDelimiter(m_text[m_index])))
                ++m_index;
        return m_text.substr(begin, m_index - begin);
    }

    // Moves past the next occurrence of `marker`, or to the end of the text.
    void skipPast(std::string_view marker)
    {
        const std::size_t found = m_text.find(marker, m_index);
        m_index = found == std::string_view::npos ? m_text.size() : found + marker.size();
    }

private:
    bool isSeparator(char c) const { return isSpace(c) || (m_split == Split::atDelimiters && c == '\0'); }

    void delimitedToken()
    {
        const char first = m_text[m_index++];
        if (first == '(') {
            // A literal string: balanced parentheses, with backslash escapes, counted not nested.
            std::size_t depth = 1;
            while (m_index < m_text.size() && depth > 0) {
                const char c = m_text[m_index++];
                if (c == '\\')
                    m_index = std::min(m_index + 1, m_text.size());
                else if (c == '(')
                    ++depth;
                else if (c == ')')
                    --depth;
            }
        } else if ((first == '<' || first == '>') && m_index < m_text.size() && m_text[m_index] == first) {
            ++m_index;
        } else if (first == '<') {
            skipPast(">");
        } else if (first == '/') {
            while (m_index < m_text.size() && !isSeparator(m_text[m_index]) && !isDelimiter(m_text[m_index]))
                ++m_index;
        }
    }

    std::string_view m_text;
    Split m_split;
    std::size_t m_index = 0;
};

struct PathElement {
    std::string_view op;
    std::vector<double> operands;
};
using ElementList = std::vector<PathElement>;

bool isPathOperator(std::string_view token)
{
    return token == "m" || token == "l" || token == "c" || token == "h" || token == "re";
}

bool isPaintingOperator(std::string_view token)
{
    return token == "n" || token == "f" || token == "f*" || token == "s" || token == "S" || token == "B" || token == "B*";
}

// The first entry, in listing order, named "<UUID>.pdf". Only plain files of the folder itself
// count: a link could lead the reader anywhere on the machine.
std::optional<fs::path> bezelFile(const fs::path& resources)
{
    std::error_code error;
    fs::directory_iterator entries(resources, error);
    if (error)
        return std::nullopt;
    for (const fs::directory_entry& entry : entries) {
        const fs::path& path = entry.path();
        if (path.extension() != ".pdf" || !UUID::fromString(path.stem().string()))
            continue;
        std::error_code statusError;
        if (entry.is_symlink(statusError) || !entry.is_regular_file(statusError))
            continue;
        return path;
    }
    return std::nullopt;
}

// The document in `bytes`, or nothing when it has no page to draw or no PDF can be opened.
std::shared_ptr<PDFDocument> openPDF(const QByteArray& bytes)
{
    const PDFFunctions* library = loadPDF();
    return library ? library->openData(bytes) : nullptr;
}

// The largest side a PDF page may have, in points at the default user unit.
constexpr float largestPageSide = 14400;

// A number as a PDF writes one in its objects: a sign, digits and at most one point. Exponents,
// infinities and the like are not PDF and are left to a full reader.
std::optional<double> plainNumber(std::string_view token)
{
    std::string_view digits = token;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-'))
        digits.remove_prefix(1);
    if (digits.empty() || digits.size() > 32)
        return std::nullopt;
    bool point = false;
    bool digit = false;
    for (const char c : digits) {
        if (c == '.' && !point)
            point = true;
        else if (c >= '0' && c <= '9')
            digit = true;
        else
            return std::nullopt;
    }
    return digit ? number(token) : std::nullopt;
}

// "[x0 y0 x1 y1]" from the tokens after a media box key.
std::optional<PDFMediaBox> mediaBoxArray(PDFTokenizer& tokens)
{
    if (tokens.next() != "[")
        return std::nullopt;
    // In single precision, as Qt PDF keeps a page's box: the size is the one it would report.
    float corners[4];
    for (float& corner : corners) {
        const auto value = plainNumber(tokens.next());
        if (!value)
            return std::nullopt;
        corner = static_cast<float>(*value);
    }
    if (tokens.next() != "]")
        return std::nullopt;
    const float width = std::abs(corners[2] - corners[0]);
    const float height = std::abs(corners[3] - corners[1]);
    if (!(width > 0 && width <= largestPageSide && height > 0 && height <= largestPageSide))
        return std::nullopt;
    return PDFMediaBox { std::min(corners[0], corners[2]), std::min(corners[1], corners[3]), width, height };
}

} // namespace

BezelImage::BezelImage(QByteArray pdf, QSize size)
    : m_state(std::make_shared<State>())
{
    m_state->pdf = std::move(pdf);
    m_state->size = size;
}

BezelImage::BezelImage(std::shared_ptr<PDFDocument> document, QSize size)
    : m_state(std::make_shared<State>())
{
    m_state->document = std::move(document);
    m_state->size = size;
}

QImage BezelImage::image() const
{
    std::lock_guard lock(m_state->mutex);
    if (m_state->drawn)
        return *m_state->drawn;
    if (!m_state->document && !m_state->pdf.isEmpty() && !isNull())
        m_state->document = openPDF(std::exchange(m_state->pdf, {}));
    m_state->drawn = m_state->document && !isNull() ? m_state->document->renderFirstPage(m_state->size) : QImage();
    return *m_state->drawn;
}

std::optional<PDFMediaBox> bezelMediaBox(std::span<const std::uint8_t> pdf)
{
    PDFTokenizer tokens({ reinterpret_cast<const char*>(pdf.data()), pdf.size() }, PDFTokenizer::Split::atDelimiters);
    std::size_t pages = 0;
    std::optional<PDFMediaBox> pageBox;
    // The object being read: how deep in dictionaries, whether it is a page, and its own box.
    std::size_t depth = 0;
    bool isPage = false;
    std::optional<PDFMediaBox> objectBox;
    const auto endObject = [&] {
        if (isPage)
            pageBox = objectBox;
        depth = 0;
        isPage = false;
        objectBox.reset();
    };
    for (std::string_view token = tokens.next(); !token.empty(); token = tokens.next()) {
        if (token == "stream") {
            // Stream data is bytes, not objects.
            tokens.skipPast("endstream");
        } else if (token == "obj" || token == "endobj") {
            endObject();
        } else if (token == "<<") {
            ++depth;
        } else if (token == ">>") {
            depth -= depth > 0 ? 1 : 0;
        } else if (token == "/CropBox" || token == "/Rotate" || token == "/UserUnit") {
            return std::nullopt;
        } else if (depth == 1 && token == "/Type") {
            if (tokens.next() == "/Page") {
                isPage = true;
                ++pages;
            }
        } else if (depth == 1 && token == "/MediaBox") {
            // An indirect or malformed box, or two in one dictionary, leaves the file to a full reader.
            if (objectBox)
                return std::nullopt;
            objectBox = mediaBoxArray(tokens);
            if (!objectBox)
                return std::nullopt;
        }
    }
    endObject();
    // Page 1 of several is found through the page tree, which this reader does not follow.
    if (pages != 1)
        return std::nullopt;
    return pageBox;
}

Data inflateRawDeflate(std::span<const std::uint8_t> compressed, std::size_t capacity)
{
    Data output(capacity);
    if (capacity == 0 || compressed.empty())
        return {};
    z_stream stream {};
    // A negative window size is zlib's switch for DEFLATE without its own header and checksum.
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK)
        return {};
    stream.next_in = const_cast<Bytef*>(compressed.data());
    stream.avail_in = static_cast<uInt>(std::min<std::size_t>(compressed.size(), UINT32_MAX));
    stream.next_out = output.data();
    stream.avail_out = static_cast<uInt>(std::min<std::size_t>(capacity, UINT32_MAX));
    const int result = inflate(&stream, Z_FINISH);
    const std::size_t written = stream.total_out;
    inflateEnd(&stream);
    if (result == Z_DATA_ERROR || result == Z_MEM_ERROR || result == Z_NEED_DICT || result == Z_STREAM_ERROR)
        return {};
    output.resize(written);
    return output;
}

std::optional<std::string> bezelContentStream(std::span<const std::uint8_t> pdf)
{
    const auto start = find(pdf, streamStart);
    if (start == pdf.end())
        return std::nullopt;
    const auto bodyBegin = start + static_cast<std::ptrdiff_t>(streamStart.size());
    const auto bodyEnd = find(std::span<const std::uint8_t>(bodyBegin, pdf.end()), streamEnd);
    if (bodyEnd == pdf.end())
        return std::nullopt;
    const std::span<const std::uint8_t> body(bodyBegin, bodyEnd);
    if (body.size() <= zlibHeaderSize + zlibTrailerSize)
        return std::nullopt;
    const auto deflate = body.subspan(zlibHeaderSize, body.size() - zlibHeaderSize - zlibTrailerSize);
    const Data inflated = inflateRawDeflate(deflate, deflate.size() * inflationLimit);
    if (inflated.empty())
        return std::nullopt;
    std::string text(inflated.begin(), inflated.end());
    if (!isValidUTF8(text))
        return latin1ToUTF8(text);
    return text;
}

std::optional<VectorPath> bezelPath(std::string_view contentStream, const PDFMediaBox& mediaBox)
{
    std::vector<double> operands;
    ElementList current;
    std::vector<ElementList> painted;
    PDFTokenizer tokens(contentStream, PDFTokenizer::Split::atWhiteSpace);
    for (std::string_view token = tokens.next(); !token.empty(); token = tokens.next()) {
        if (const auto value = number(token)) {
            operands.push_back(*value);
        } else if (isPathOperator(token)) {
            current.push_back({ token, std::move(operands) });
            operands.clear();
        } else if (isPaintingOperator(token)) {
            if (!current.empty())
                painted.push_back(std::exchange(current, {}));
            operands.clear();
        } else {
            operands.clear();
        }
    }

    const auto curved = std::find_if(painted.begin(), painted.end(), [](const ElementList& elements) {
        return std::any_of(elements.begin(), elements.end(), [](const PathElement& element) { return element.op == "c"; });
    });
    if (curved == painted.end())
        return std::nullopt;

    const double side = std::max(mediaBox.width, mediaBox.height);
    const auto point = [&](double x, double y) { return VectorPath::Point { x / side, (mediaBox.height - y) / side }; };
    VectorPath path;
    for (const PathElement& element : *curved) {
        const auto& ops = element.operands;
        const std::size_t n = ops.size();
        if (element.op == "m" && n >= 2)
            path.elements.push_back(VectorPath::MoveTo { point(ops[n - 2], ops[n - 1]) });
        else if (element.op == "l" && n >= 2)
            path.elements.push_back(VectorPath::LineTo { point(ops[n - 2], ops[n - 1]) });
        else if (element.op == "c" && n >= 6)
            path.elements.push_back(VectorPath::CurveTo {
                point(ops[n - 2], ops[n - 1]), point(ops[n - 6], ops[n - 5]), point(ops[n - 4], ops[n - 3]) });
        else if (element.op == "h")
            path.elements.push_back(VectorPath::Close {});
    }
    if (path.empty())
        return std::nullopt;
    return path;
}

BezelAssets bezelAssets(const std::string& bundlePath)
{
    const auto file = bezelFile(fs::path(bundlePath) / "Contents" / "Resources");
    if (!file)
        return {};
    // Read once, within the bound, which so holds for the picture too: the outline and the page's
    // size come from these bytes, and so does the picture drawn later, which needs no file.
    const auto bytes = readBoundedFile(*file, maximumBezelFileSize);
    if (!bytes)
        return {};
    const QByteArray pdf(reinterpret_cast<const char*>(bytes->data()), static_cast<qsizetype>(bytes->size()));
    BezelAssets assets;
    PDFMediaBox box;
    if (const auto plainBox = bezelMediaBox(*bytes)) {
        // Opening the document costs far more than the rest; it waits until the picture is drawn.
        box = *plainBox;
        assets.bezelImage.emplace(pdf, QSizeF(box.width, box.height).toSize().expandedTo(QSize(1, 1)));
    } else {
        auto document = openPDF(pdf);
        if (!document)
            return assets;
        const QSizeF points = document->firstPageSize();
        box = { 0, 0, points.width(), points.height() };
        assets.bezelImage.emplace(std::move(document), points.toSize().expandedTo(QSize(1, 1)));
    }

    const auto text = bezelContentStream(*bytes);
    if (!text)
        return assets;
    assets.bezelPath = bezelPath(*text, box);
    return assets;
}

} // namespace vorlix
