/*
 * Checks, shortens, decodes and hashes git commit IDs, and hashes whole commits. The ID
 * constructor is the gate: it runs the text through isValidID and throws before storing anything,
 * and JSON decoding goes through it too, turning that failure into a decoding error.
 */
#include "Foundation/Git/GitCommit.h"

#include "Base/Core/Hashing.h"

#include <QList>
#include <QString>

#include <algorithm>
#include <array>
#include <string_view>

namespace vorlix {

namespace {

// Hex digits, their full-width forms included.
bool isHexDigit(char32_t c)
{
    return (c >= U'0' && c <= U'9') || (c >= U'a' && c <= U'f') || (c >= U'A' && c <= U'F') || (c >= U'\uFF10' && c <= U'\uFF19')
        || (c >= U'\uFF21' && c <= U'\uFF26') || (c >= U'\uFF41' && c <= U'\uFF46');
}

constexpr std::array<bool, 256> asciiHexDigits = [] {
    std::array<bool, 256> table {};
    for (unsigned char c : std::string_view("0123456789abcdefABCDEF"))
        table[c] = true;
    return table;
}();

bool isASCIIHexDigit(char c)
{
    // The cast keeps the index within 0 to 255: where char is signed, a UTF-8 byte such as 0xEF
    // would otherwise be negative.
    return asciiHexDigits[static_cast<unsigned char>(c)];
}

bool isValidID(const std::string& text)
{
    // Has to come before all_of, which is true for an empty range.
    if (text.empty())
        return false;
    // What git writes: answered without decoding, as a log reads one ID for every commit.
    if (std::all_of(text.begin(), text.end(), isASCIIHexDigit))
        return true;
    auto decoded = QString::fromStdString(text);
    // Malformed UTF-8 comes back changed; it is no ID either way.
    if (decoded.toStdString() != text)
        return false;
    for (char32_t c : decoded.toUcs4()) {
        if (!isHexDigit(c))
            return false;
    }
    return true;
}

} // namespace

GitCommit::ID::ID(std::string text)
{
    if (!isValidID(text))
        throw ValidationError(std::move(text));
    m_stringValue = std::move(text);
}

std::string GitCommit::ID::abbreviated() const
{
    // Counted in code points, since a full-width digit takes three bytes in UTF-8 and a cut by
    // bytes could split it. An ID of 8 characters comes back whole; one of 9 keeps 8 and gains the
    // ellipsis.
    auto characters = QString::fromStdString(m_stringValue).toUcs4();
    if (characters.size() <= 8)
        return m_stringValue;
    std::u32string head(characters.begin(), characters.begin() + 8);
    return QString::fromUcs4(head.data(), 8).toStdString() + "\u2026";
}

GitCommit::ID JSONCodec<GitCommit::ID>::decode(const Decoding& decoding)
{
    auto text = decoding.decode<std::string>();
    try {
        return GitCommit::ID(std::move(text));
    } catch (const GitCommit::ID::ValidationError&) {
        decoding.throwDataCorrupted("Git commit IDs must be non-empty hex strings.");
    }
}

} // namespace vorlix

// Mixes the same three fields that equality compares, so equal commits hash alike.
std::size_t std::hash<vorlix::GitCommit>::operator()(const vorlix::GitCommit& commit) const noexcept
{
    auto seed = std::hash<vorlix::GitCommit::ID>()(commit.id);
    seed = vorlix::hashCombine(seed, std::hash<std::string>()(commit.subject));
    return vorlix::hashCombine(seed, std::hash<double>()(commit.committedAt.secondsSinceReferenceDate));
}
