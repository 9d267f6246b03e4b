/*
 * Turns path text into a normalised value, answers questions about its components, and maps it to
 * a place on disk or to its JSON form. The public constructors go through normalised(), while
 * decode() refuses text that is not already in that shape. Both disk lookups share
 * resolvedAvoiding(), which checks the components as written, resolves the path beneath the
 * project folder, then checks the components it resolved to. They differ only in the refusal they
 * pass: one stops at the names isRepositoryName() recognises, the other at the repository folder
 * itself.
 */
#include "ProjectProtocol/Protocol/ProjectFilePath.h"

#include "Base/Files/PathSafety.h"

#include <algorithm>
#include <cstdint>
#include <system_error>
#include <unordered_set>

namespace vorlix {

namespace {

// Skips a slash that follows another, then drops one trailing slash, which is enough because no
// run of them survives the loop. "//a///b/" gives "/a/b". "///" gives "/", which the size check
// keeps, so that it does not turn into the empty project root.
std::string normalised(std::string_view raw)
{
    std::string out;
    out.reserve(raw.size());
    for (const char c : raw) {
        if (c == '/' && !out.empty() && out.back() == '/')
            continue;
        out += c;
    }
    if (out.size() > 1 && out.back() == '/')
        out.pop_back();
    return out;
}

// The platform's own texts for a storage array that is no null-terminated string (empty, no
// final 0, an inner 0): peers match on them.
constexpr const char* systemStringInvariants = "Encoding does not satisfy the invariants of SystemString";

// Has to accept exactly the texts normalised() leaves unchanged, "" and "/" among them, because
// decode() refuses the rest.
bool isNormalised(std::string_view raw)
{
    if (raw.find("//") != std::string_view::npos)
        return false;
    return raw.size() <= 1 || raw.back() != '/';
}

// Folds ASCII letters only, whatever the locale, and leaves the bytes of multi-byte characters
// alone.
char lowercased(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Only the text is folded, so the prefix must be passed in lower case.
bool startsWithIgnoringCase(std::string_view text, std::string_view lowercasePrefix)
{
    if (text.size() < lowercasePrefix.size())
        return false;
    for (std::size_t i = 0; i < lowercasePrefix.size(); ++i) {
        if (lowercased(text[i]) != lowercasePrefix[i])
            return false;
    }
    return true;
}

// NTFS drops trailing dots and spaces from a name and reads what follows a ":" as a stream of
// the file before it; "git~1" is the short name it gives ".git".
bool isNTFSRepositoryName(std::string_view piece)
{
    std::string_view rest;
    if (startsWithIgnoringCase(piece, ".git"))
        rest = piece.substr(4);
    else if (startsWithIgnoringCase(piece, "git~1"))
        rest = piece.substr(5);
    else
        return false;
    // An empty rest is a match. ".git. ." runs to the end and matches, ".git:x" matches at the
    // colon, and ".gitignore" fails at its "i".
    for (const char c : rest) {
        if (c == ':')
            return true;
        if (c != '.' && c != ' ')
            return false;
    }
    return true;
}

// The code points HFS+ leaves out when it compares names.
bool isIgnoredByHFS(char32_t c)
{
    return (c >= 0x200C && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) || (c >= 0x206A && c <= 0x206F) || c == 0xFEFF;
}

// The next code point of well-formed UTF-8, or nothing.
std::optional<char32_t> nextCodePoint(std::string_view& text)
{
    // The text must not be empty, since front() needs a first byte.
    const auto lead = static_cast<unsigned char>(text.front());
    std::size_t length = 1;
    char32_t value = lead;
    // The lead byte sets the length and contributes its low bits. Bytes 80 to C1 and those above
    // F4 cannot start a character and end in the nullopt branch below.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
    } else if (lead >= 0x80) {
        return std::nullopt;
    }
    if (text.size() < length)
        return std::nullopt;
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[i]);
        if ((next & 0xC0) != 0x80)
            return std::nullopt;
        // Each continuation byte adds six bits: for E2 80 8C the value goes from 2 to 0x80 and
        // then to 0x200C, one of the code points HFS+ ignores.
        value = (value << 6) | (next & 0x3F);
    }
    // An overlong form is no code point at all.
    if ((length == 3 && value < 0x800) || (length == 4 && value < 0x10000))
        return std::nullopt;
    // The view moves on only after success, so a failed call leaves the caller's text as it was.
    text.remove_prefix(length);
    return value;
}

// Collects the ASCII characters in lower case, passes over the ignored code points, and compares
// what is left. Malformed bytes or another non-ASCII code point settle the answer as no.
bool isHFSRepositoryName(std::string_view component)
{
    std::string seen;
    while (!component.empty()) {
        const auto c = nextCodePoint(component);
        if (!c || (*c >= 0x80 && !isIgnoredByHFS(*c)))
            return false;
        if (*c < 0x80)
            seen += lowercased(static_cast<char>(*c));
        // A fifth kept character already rules out ".git", so long names end early.
        if (seen.size() > 4)
            return false;
    }
    return seen == ".git";
}

} // namespace

ProjectFilePath::ProjectFilePath(std::string_view rawValue) : m_rawValue(normalised(rawValue))
{ }

const ProjectFilePath& ProjectFilePath::root()
{
    static const ProjectFilePath path;
    return path;
}

// The views point into m_rawValue, so they last only as long as this path lives unchanged. A
// leading slash yields no component: "/a/b" and "a/b" both give "a" and "b".
std::vector<std::string_view> ProjectFilePath::components() const
{
    std::vector<std::string_view> result;
    std::string_view rest = m_rawValue;
    while (!rest.empty()) {
        const std::size_t slash = rest.find('/');
        if (slash != 0)
            result.push_back(rest.substr(0, slash));
        if (slash == std::string_view::npos)
            break;
        rest.remove_prefix(slash + 1);
    }
    return result;
}

std::optional<ProjectFilePath> ProjectFilePath::parent() const
{
    const std::size_t slash = m_rawValue.rfind('/');
    if (slash == std::string::npos)
        return std::nullopt; // the root, or a top-level entry whose parent is the root
    if (m_rawValue == "/")
        return std::nullopt;
    // Cutting normalised text at a separator leaves it normalised, so the member is set without
    // another pass. "a/b" gives "a"; "/a" has its slash at 0 and keeps that one character, giving
    // "/".
    ProjectFilePath result;
    result.m_rawValue = m_rawValue.substr(0, slash == 0 ? 1 : slash);
    return result;
}

std::optional<std::string> ProjectFilePath::lastComponent() const
{
    const auto parts = components();
    if (parts.empty())
        return std::nullopt;
    return std::string(parts.back());
}

std::optional<std::string> ProjectFilePath::extension() const
{
    const auto name = lastComponent();
    if (!name || *name == "." || *name == "..")
        return std::nullopt;
    // The last dot counts, so "a.tar.gz" gives "gz". "name." gives an empty extension, which is
    // not the same as having none.
    const std::size_t dot = name->rfind('.');
    if (dot == std::string::npos || dot == 0)
        return std::nullopt;
    return name->substr(dot + 1);
}

std::optional<std::string> ProjectFilePath::stem() const
{
    auto name = lastComponent();
    if (!name)
        return std::nullopt;
    // Takes off the extension and its dot: "main.swift" shrinks from 10 to 10 - 5 - 1 = 4
    // characters. With the empty extension of "name." only the dot goes.
    if (const auto ext = extension())
        name->resize(name->size() - ext->size() - 1);
    return name;
}

bool ProjectFilePath::isDescendant(const ProjectFilePath& other) const
{
    if (*this == other)
        return false;
    // Also guarantees that the other path has a first byte for front() below.
    if (other.isRoot())
        return true;
    // components() drops the leading slash, so without this test "/a/b" would count as inside "a".
    const bool absolute = !m_rawValue.empty() && m_rawValue.front() == '/';
    const bool otherAbsolute = other.m_rawValue.front() == '/';
    if (absolute != otherAbsolute)
        return false;
    const auto mine = components();
    const auto theirs = other.components();
    // std::equal reads as many of this path's components as the other has, so the length must be
    // checked first. Comparing whole components keeps "ab/c" from counting as inside "a".
    if (theirs.size() > mine.size())
        return false;
    return std::equal(theirs.begin(), theirs.end(), mine.begin());
}

std::string ProjectFilePath::tempFileName() const
{
    std::string result;
    for (const std::string_view part : components()) {
        if (!result.empty())
            result += '_';
        result += part;
    }
    return result;
}

std::vector<std::string> ProjectFilePath::distinctNames(const std::vector<ProjectFilePath>& paths)
{
    std::vector<std::string> names;
    std::unordered_set<std::string> seen;
    for (const ProjectFilePath& path : paths) {
        auto name = path.lastComponent();
        // insert() takes a copy and reports whether it was new, so the name itself can still be
        // moved into the result. For "a/x" and "b/x" only the first adds "x".
        if (name && seen.insert(*name).second)
            names.push_back(std::move(*name));
    }
    return names;
}

bool ProjectFilePath::isRepositoryName(std::string_view component)
{
    if (isHFSRepositoryName(component))
        return true;
    // NTFS reads a backslash as a separator too.
    while (true) {
        // Tests one piece at a time: "a\.git" fails on "a" and then matches on ".git". For the
        // last piece the position is npos, and substr() takes all that remains.
        const std::size_t backslash = component.find('\\');
        if (isNTFSRepositoryName(component.substr(0, backslash)))
            return true;
        if (backslash == std::string_view::npos)
            return false;
        component.remove_prefix(backslash + 1);
    }
}

bool ProjectFilePath::namesRepository() const
{
    const auto parts = components();
    return std::any_of(parts.begin(), parts.end(), isRepositoryName);
}

namespace {

// Whether a path may not pass through the component: by its name, or, once it is known, by
// the file it names on disk (empty while only the text is read).
using Refusal = bool (*)(std::string_view component, const std::filesystem::path& onDisk);

// Judges by the name alone, in both passes of resolvedAvoiding().
bool isRepositoryOrLookAlike(std::string_view component, const std::filesystem::path&)
{
    return ProjectFilePath::isRepositoryName(component);
}

// With onDisk empty only a literal ".git" is refused. A look-alike such as ".GIT" is left to the
// second pass, where it counts if it is the same file as the ".git" beside it.
bool isRepositoryFolder(std::string_view component, const std::filesystem::path& onDisk)
{
    if (component == ".git")
        return true;
    // Where the file system folds case or trims names, a look-alike is the repository folder
    // beside it under another name: that one stays whatever it is called.
    if (onDisk.empty() || !ProjectFilePath::isRepositoryName(component))
        return false;
    std::error_code unknown;
    // The error code keeps this from throwing. Without a ".git" beside it the answer is false, so
    // the look-alike stays removable.
    return std::filesystem::equivalent(onDisk, onDisk.parent_path() / ".git", unknown);
}

// Where the path lies inside the folder, unless one of its components, as written or once
// links are followed, is one refused.
std::optional<std::filesystem::path> resolvedAvoiding(
    std::string_view rawValue, const std::vector<std::string_view>& components, const std::filesystem::path& projectFolder, Refusal refused)
{
    // The text is checked before resolving, because a repository name that is itself a link may no
    // longer appear once links are followed.
    if (std::any_of(components.begin(), components.end(), [&](std::string_view component) { return refused(component, {}); }))
        return std::nullopt;
    auto resolved = PathSafety::resolveBeneath(projectFolder, rawValue);
    if (!resolved)
        return std::nullopt;
    // A link may lead into the repository under any name of its own.
    std::error_code error;
    // lexically_relative() compares text only, so the base must have its own links resolved to
    // match the resolved path.
    const auto root = std::filesystem::canonical(projectFolder, error);
    if (error)
        return std::nullopt;
    auto onDisk = root;
    // Each round extends onDisk, so the refusal sees a component together with its full path. For
    // the folder itself the relative path is ".", which neither refusal matches.
    for (const auto& component : resolved->lexically_relative(root)) {
        onDisk /= component;
        if (refused(component.native(), onDisk))
            return std::nullopt;
    }
    return resolved;
}

} // namespace

std::optional<std::filesystem::path> ProjectFilePath::resolvedBeneath(const std::filesystem::path& projectFolder) const
{
    return resolvedAvoiding(m_rawValue, components(), projectFolder, &isRepositoryOrLookAlike);
}

std::optional<std::filesystem::path> ProjectFilePath::removableBeneath(const std::filesystem::path& projectFolder) const
{
    return resolvedAvoiding(m_rawValue, components(), projectFolder, &isRepositoryFolder);
}

JSON JSONCodec<ProjectFilePath>::encode(const ProjectFilePath& path, const Encoding&)
{
    JSON bytes = JSON::array();
    auto& elements = *bytes.get_ptr<JSON::array_t*>();
    elements.reserve(path.rawValue().size() + 1);
    // The cast to a signed byte comes first, so bytes above 0x7F are written as negative numbers:
    // C3 A9 becomes -61, -87.
    for (const char c : path.rawValue())
        elements.emplace_back(static_cast<std::int64_t>(static_cast<std::int8_t>(c)));
    elements.emplace_back(0);
    JSON storage = JSON::object();
    storage.emplace("nullTerminatedStorage", std::move(bytes));
    JSON object = JSON::object();
    object.emplace("_storage", std::move(storage));
    return object;
}

ProjectFilePath JSONCodec<ProjectFilePath>::decode(const Decoding& d)
{
    if (d.isNull())
        d.throwTypeMismatch(typeName);
    const Decoding list = d.nested("_storage").nested("nullTerminatedStorage");
    list.expectArray();
    const JSON::array_t& elements = *list.json().get_ptr<const JSON::array_t*>();
    // An empty list has no terminator, and size() - 1 below would wrap around.
    if (elements.empty())
        list.throwDataCorrupted(systemStringInvariants);
    std::string raw;
    raw.reserve(elements.size() - 1);
    for (std::size_t i = 0; i < elements.size(); ++i) {
        const JSON& element = elements[i];
        std::int8_t byte = 0;
        // is_number_integer() holds for unsigned values too, so the two kinds are told apart and
        // each gets its own range test. -61 is read here, an unsigned 47 in the next branch, and
        // 200 or a text goes to the element's decoder.
        if (element.is_number_integer() && !element.is_number_unsigned() && element.get<std::int64_t>() >= -128
            && element.get<std::int64_t>() <= 127) {
            byte = static_cast<std::int8_t>(element.get<std::int64_t>());
        } else if (element.is_number_unsigned() && element.get<std::uint64_t>() <= 127) {
            byte = static_cast<std::int8_t>(element.get<std::uint64_t>());
        } else {
            byte = list.element(i).decode<std::int8_t>(); // throws the coder's own error
        }
        const bool last = i + 1 == elements.size();
        // The final 0 is checked but not stored: [97, 0] reads as "a", while [97] and [97, 0, 0]
        // are refused.
        if (last) {
            if (byte != 0)
                list.throwDataCorrupted(systemStringInvariants);
        } else {
            if (byte == 0)
                list.throwDataCorrupted(systemStringInvariants);
            raw += static_cast<char>(byte);
        }
    }
    // Text the constructor would alter, such as "a//b" or "a/", is refused rather than repaired,
    // so an accepted path encodes back to the same bytes.
    if (!isNormalised(raw))
        d.throwDataCorrupted("Encoding does not satisfy the invariants of FilePath");
    return ProjectFilePath(raw);
}

} // namespace vorlix
