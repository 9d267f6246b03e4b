/*
 * Turns runtime records into display text, converts between the platform enumerations, and builds
 * an installed-runtime record from a disk image. An image kind is parsed from its text on the way
 * in and encoded back to the same text on the way out, with unknown kinds carried verbatim. It
 * also supplies the number-aware comparison that orders versions and builds such as "18.2" and
 * "18.10".
 */
#include "Simulator/Runtimes/RuntimeRecords.h"

#include "Base/Text/Text.h"
#include "Simulator/PrivateSimulatorBridge/CoreDiskImage.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

namespace vorlix {

namespace {

// Makes one pass from left to right and does not search the replacement text again. The target
// must not be empty, since the search position would then never advance.
std::string replacingAll(std::string text, std::string_view target, std::string_view replacement)
{
    std::string result;
    result.reserve(text.size());
    std::size_t from = 0;
    for (std::size_t at = text.find(target); at != std::string::npos; at = text.find(target, from)) {
        result.append(text, from, at - from);
        result.append(replacement);
        from = at + target.size();
    }
    // Copies the tail after the last match, or the whole text when nothing matched.
    result.append(text, from, std::string::npos);
    return result;
}

} // namespace

// Spaces are collapsed last because the removals leave doubled ones behind: "iOS 18 Release
// Candidate Simulator" becomes "iOS 18  Simulator", then "iOS 18 Simulator".
std::string DownloadableRuntime::displayName() const
{
    std::string text = replacingAll(name, "runtime", "");
    text = replacingAll(std::move(text), "Runtime", "");
    text = replacingAll(std::move(text), "Release Candidate", "");
    return replacingAll(std::move(text), "  ", " ");
}

std::string DownloadableRuntime::formattedFileSize() const
{
    // One gigabyte is 10^9 bytes; at most two decimals, as few as the value needs.
    std::string number = fmt::format("{:.2f}", double(fileSize) / 1e9);
    // The decimal point stops this loop before it reaches whole digits: 10 000 000 000 bytes gives
    // "10.00", then "10.", then "10 GB". A size of 7 500 000 000 gives "7.5 GB", and 4 000 000
    // rounds down to "0 GB".
    while (number.ends_with('0'))
        number.pop_back();
    if (number.ends_with('.'))
        number.pop_back();
    return number + " GB";
}

// A record without an architecture list answers false for every architecture.
bool DownloadableRuntime::hasArchitecture(SimulatorArchitecture architecture) const
{
    return architectures && std::ranges::find(*architectures, architecture) != architectures->end();
}

std::string_view platformName(DownloadableRuntime::Platform platform)
{
    using P = DownloadableRuntime::Platform;
    switch (platform) {
    case P::iOS: return "iOS";
    case P::macOS: return "macOS";
    case P::watchOS: return "watchOS";
    case P::tvOS: return "tvOS";
    case P::visionOS: return "visionOS";
    }
    // Reached only by a value outside the enumerators.
    return "";
}

// Goes through the downloadable platform so that the names are spelled in one place.
std::string_view platformName(InstalledRuntime::Platform platform)
{
    return platformName(downloadablePlatform(platform));
}

DownloadableRuntime::Platform downloadablePlatform(InstalledRuntime::Platform platform)
{
    using P = InstalledRuntime::Platform;
    switch (platform) {
    case P::tvOS: return DownloadableRuntime::Platform::tvOS;
    case P::iOS: return DownloadableRuntime::Platform::iOS;
    case P::watchOS: return DownloadableRuntime::Platform::watchOS;
    case P::visionOS: return DownloadableRuntime::Platform::visionOS;
    }
    return DownloadableRuntime::Platform::iOS;
}

// The match is exact and case-sensitive. These texts must stay the same as those in the encoder
// below, or a kind would not survive being written and read back. Any other text is kept as it
// came.
InstalledRuntime::Kind::Kind(std::string_view text)
{
    if (text == "Disk Image")
        m_value = DiskImage {};
    else if (text == "Bundled with Xcode")
        m_value = Bundled {};
    else if (text == "Legacy Download")
        m_value = LegacyDownload {};
    else if (text == "Patchable Cryptex Disk Image")
        m_value = PatchableCryptexDiskImage {};
    else
        m_value = Other { std::string(text) };
}

// The pointer refers to text inside this object, so it is valid only while the Kind lives and is
// not reassigned. It is null for the four known kinds.
const std::string* InstalledRuntime::Kind::otherText() const
{
    const auto* other = std::get_if<Other>(&m_value);
    return other ? &other->text : nullptr;
}

bool InstalledRuntime::Kind::operator==(const Kind& other) const
{
    if (m_value.index() != other.m_value.index())
        return false;
    // The alternatives are equal by now, so when this side has text the other has it too, and
    // dereferencing its pointer is valid.
    const auto* text = otherText();
    return !text || *text == *other.otherText();
}

JSON JSONCodec<InstalledRuntime::Kind>::encode(const InstalledRuntime::Kind& kind, const Encoding&)
{
    // The visitor needs an overload for each alternative of the variant; a new kind without one
    // does not compile.
    struct Texts {
        std::string operator()(const InstalledRuntime::Kind::DiskImage&) const { return "Disk Image"; }
        std::string operator()(const InstalledRuntime::Kind::Bundled&) const { return "Bundled with Xcode"; }
        std::string operator()(const InstalledRuntime::Kind::LegacyDownload&) const { return "Legacy Download"; }
        std::string operator()(const InstalledRuntime::Kind::PatchableCryptexDiskImage&) const { return "Patchable Cryptex Disk Image"; }
        std::string operator()(const InstalledRuntime::Kind::Other& other) const { return other.text; }
    };
    return std::visit(Texts {}, kind.value());
}

void JSONCodec<InstalledRuntime::Kind>::write(const InstalledRuntime::Kind& kind, const Encoding& encoding, JSONStreamWriter& out)
{
    // Takes its text from encode so that both ways of writing a kind agree.
    out.string(encode(kind, encoding).get<std::string>());
}

// Gives nothing when the runtime info, build, version or a known platform is missing, and checks
// all four before filling the record. The remaining fields are optional or have a fallback.
std::optional<InstalledRuntime> InstalledRuntime::make(const CoreDiskImage& diskImage)
{
    const auto info = diskImage.runtimeInfo();
    if (!info)
        return std::nullopt;
    auto build = info->buildVersionString();
    if (!build)
        return std::nullopt;
    const auto platform = fromRawValue<Platform>(info->platformIdentifier());
    if (!platform)
        return std::nullopt;
    auto version = info->versionString();
    if (!version)
        return std::nullopt;

    InstalledRuntime runtime;
    runtime.build = std::move(*build);
    // An image that does not say whether it can be deleted is treated as not deletable.
    runtime.deletable = diskImage.deletable().value_or(false);
    runtime.identifier = diskImage.id();
    runtime.kind = Kind(diskImage.imageKind().displayName());
    // The image's own location is preferred, with the runtime bundle's as the fallback. If neither
    // exists, path is not assigned.
    if (const auto url = diskImage.imageURL())
        runtime.path = url->path;
    else if (const auto bundle = info->runtimeBundleURL())
        runtime.path = bundle->path;
    runtime.platformIdentifier = *platform;
    runtime.version = std::move(*version);
    runtime.sizeBytes = diskImage.sizeBytes();
    // Unknown architecture names are skipped. A list holding only unknown names therefore yields
    // an empty list, while an absent list leaves the field untouched.
    if (const auto names = info->supportedArchitectures()) {
        std::vector<SimulatorArchitecture> architectures;
        for (const std::string& name : *names)
            if (const auto architecture = fromRawValue<SimulatorArchitecture>(name))
                architectures.push_back(*architecture);
        runtime.supportedArchitectures = std::move(architectures);
    }
    return runtime;
}

std::string InstalledRuntime::displayName() const
{
    return std::string(platformName(platformIdentifier)) + " " + version;
}

// Walks both texts together, comparing runs of digits by value and other characters by byte. For
// "18.10" and "18.2" the 18 and the point match, then 10 beats 2, so the first is greater. "18.01"
// and "18.1" are equivalent though not identical, hence the weak ordering.
std::weak_ordering numericCompare(std::string_view lhs, std::string_view rhs)
{
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < lhs.size() && j < rhs.size()) {
        if (isASCIIDigit(lhs[i]) && isASCIIDigit(rhs[j])) {
            std::size_t endI = i;
            std::size_t endJ = j;
            while (endI < lhs.size() && isASCIIDigit(lhs[endI]))
                ++endI;
            while (endJ < rhs.size() && isASCIIDigit(rhs[endJ]))
                ++endJ;
            // Leading zeros carry no value.
            std::string_view a = lhs.substr(i, endI - i);
            std::string_view b = rhs.substr(j, endJ - j);
            // Stops at one digit, so "000" becomes "0" and still compares as zero.
            while (a.size() > 1 && a.front() == '0')
                a.remove_prefix(1);
            while (b.size() > 1 && b.front() == '0')
                b.remove_prefix(1);
            // Without leading zeros, the longer run is the larger number, and runs of equal length
            // order by their digits. No conversion to an integer takes place, so runs of any
            // length cannot overflow.
            if (a.size() != b.size())
                return a.size() < b.size() ? std::weak_ordering::less : std::weak_ordering::greater;
            if (const int order = a.compare(b); order != 0)
                return order < 0 ? std::weak_ordering::less : std::weak_ordering::greater;
            i = endI;
            j = endJ;
            continue;
        }
        // The casts order bytes above 127 after ASCII, whether or not char is signed on the
        // platform.
        if (lhs[i] != rhs[j])
            return static_cast<unsigned char>(lhs[i]) < static_cast<unsigned char>(rhs[j]) ? std::weak_ordering::less
                                                                                           : std::weak_ordering::greater;
        ++i;
        ++j;
    }
    // At least one text is used up here, so whichever has characters left is greater: "18" comes
    // before "18.0".
    if (lhs.size() - i == rhs.size() - j)
        return std::weak_ordering::equivalent;
    return lhs.size() - i < rhs.size() - j ? std::weak_ordering::less : std::weak_ordering::greater;
}

} // namespace vorlix
