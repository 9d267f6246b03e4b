/*
 * Checks how runtime records are decoded, named, compared, filtered and sorted, and how the output
 * of a download becomes stages. Record tests start from one valid index entry and alter single
 * fields, so a failure points at the field that caused it. The download tests cover two steps:
 * DownloadLineReader cuts arriving pieces into lines, and DownloadReporter::stage turns a line
 * into a message and a fraction. A table fixes the stages of chosen lines, and a regular
 * expression gives a second answer for random ones. The machine name override outlives a single
 * call, so the test that sets it must clear it.
 */
#include "Base/JSON/JSONCodec.h"
#include "Foundation/PropertyList/PropertyList.h"
#include "Simulator/Runtimes/DownloadReporter.h"
#include "Simulator/Runtimes/RuntimeIndex.h"
#include "Simulator/Runtimes/RuntimeRecords.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <random>
#include <regex>
#include <unordered_set>

namespace vorlix {
namespace {

// Each call parses a new object, so a test can erase or spoil fields without affecting another.
JSON downloadableEntry()
{
    return JSON::parse(R"({"name": "iOS 18.2 Simulator Runtime", "category": "simulator",
        "simulatorVersion": {"buildUpdate": "22C150", "version": "18.2"}, "architectures": ["arm64", "x86_64"],
        "contentType": "cryptexDiskImage", "platform": "com.apple.platform.iphoneos",
        "identifier": "com.apple.dmg.iPhoneSimulatorSDK18_2", "version": "18.2.0.1", "fileSize": 7500000000})");
}

// Only the name varies. The identifier stays that of the entry, so two results compare equal until
// a test changes it.
DownloadableRuntime downloadable(std::string name = "iOS 18.2 Simulator Runtime")
{
    auto runtime = JSONDecoder().decodeFromJSON<DownloadableRuntime>(downloadableEntry());
    runtime.name = std::move(name);
    return runtime;
}

TEST(SimulatorRuntimeRecords, DisplayNamesLoseTheRuntimeWordsAndHalveDoubleBlanks)
{
    // Only the words go, not the blanks around them, so "iOS 18 runtime" keeps its trailing blank.
    // "Runtime" and "runtime" are removed but "RUNTIME" is not. Pairs of blanks are replaced in a
    // single pass: four become two, not one.
    const std::vector<std::pair<std::string, std::string>> cases {
        { "watchOS 11 Runtime Release Candidate", "watchOS 11 " },
        { "iOS 18.2 Simulator", "iOS 18.2 Simulator" },
        { "iOS 18 runtime", "iOS 18 " },
        { "iOS 18 RUNTIME", "iOS 18 RUNTIME" },
        { "a    b", "a  b" },
        { " iOS runtimeRuntime", " iOS " },
    };
    for (const auto& [name, shown] : cases)
        EXPECT_EQ(downloadable(name).displayName(), shown) << name;
}

TEST(SimulatorRuntimeRecords, FileSizesAreDecimalGigabytes)
{
    // A gigabyte is 1,000,000,000 bytes here. 1,234,567,890 bytes are 1.23456789 GB, shown with
    // two decimals as 1.23, and trailing zeros are dropped, so 3 GB has no decimal point.
    const std::vector<std::pair<std::int64_t, std::string>> cases { { 7'500'000'000, "7.5 GB" }, { 500'000'000, "0.5 GB" },
        { 1'234'567'890, "1.23 GB" }, { 3'000'000'000, "3 GB" } };
    for (const auto& [bytes, shown] : cases) {
        DownloadableRuntime runtime = downloadable();
        runtime.fileSize = bytes;
        EXPECT_EQ(runtime.formattedFileSize(), shown) << bytes;
    }
}

TEST(SimulatorRuntimeRecords, DownloadablesAreTheSameByIdentifierAlone)
{
    DownloadableRuntime first = downloadable("One");
    DownloadableRuntime second = downloadable("Two");
    second.fileSize = 1;
    EXPECT_EQ(first, second);
    // Equal records must have equal hashes, or the set below could keep both. The hash may
    // therefore not depend on the name or the size.
    EXPECT_EQ(std::hash<DownloadableRuntime>()(first), std::hash<DownloadableRuntime>()(second));
    EXPECT_EQ((std::unordered_set<DownloadableRuntime> { first, second }).size(), 1u);
    second.identifier = "other";
    EXPECT_NE(first, second);
}

TEST(SimulatorRuntimeRecords, IndexEntriesDecodeOnlyWhenEveryRequiredFieldIsKnown)
{
    JSON withoutArchitectures = downloadableEntry();
    withoutArchitectures.erase("architectures");
    const auto decoded = JSONDecoder().decodeFromJSON<DownloadableRuntime>(withoutArchitectures);
    EXPECT_FALSE(decoded.architectures);
    // An absent list is left out when encoding, not written as null.
    EXPECT_FALSE(JSONEncoder().encodeToJSON(decoded).contains("architectures"));

    // One unknown architecture fails the whole entry, even next to a known one. A size of 1.5 is
    // refused, not cut to 1. The index names the device platform, so the simulator's platform
    // identifier, which installed records use, is an error here.
    const std::vector<std::pair<std::string, JSON>> failing {
        { "category", "device" },
        { "contentType", "zip" },
        { "platform", "com.apple.platform.iphonesimulator" },
        { "architectures", JSON::array({ "arm64", "ppc" }) },
        { "fileSize", "big" },
        { "fileSize", 1.5 },
    };
    for (const auto& [key, value] : failing) {
        JSON entry = downloadableEntry();
        entry[key] = value;
        EXPECT_THROW(JSONDecoder().decodeFromJSON<DownloadableRuntime>(entry), DecodingError) << key;
    }
    for (const char* required : { "name", "simulatorVersion", "identifier", "version", "fileSize" }) {
        JSON entry = downloadableEntry();
        entry.erase(required);
        EXPECT_THROW(JSONDecoder().decodeFromJSON<DownloadableRuntime>(entry), DecodingError) << required;
    }
}

TEST(SimulatorRuntimeRecords, InstalledRecordsReadTheirKindFromItsText)
{
    JSON record = JSON::parse(R"({"build": "22C150", "deletable": true, "identifier": "6F1A2E4C-1D2B-4C3A-9E8F-0A1B2C3D4E5F",
        "kind": "Bundled with Xcode", "path": "/x", "platformIdentifier": "com.apple.platform.iphonesimulator", "version": "18.2"})");
    auto runtime = JSONDecoder().decodeFromJSON<InstalledRuntime>(record);
    EXPECT_EQ(runtime.kind, InstalledRuntime::Kind("Bundled with Xcode"));
    EXPECT_TRUE(std::holds_alternative<InstalledRuntime::Kind::Bundled>(runtime.kind.value()));
    EXPECT_FALSE(runtime.sizeBytes);
    EXPECT_EQ(runtime.displayName(), "iOS 18.2");

    record["kind"] = "Cryptex Disk Image";
    runtime = JSONDecoder().decodeFromJSON<InstalledRuntime>(record);
    ASSERT_TRUE(runtime.kind.otherText());
    EXPECT_EQ(*runtime.kind.otherText(), "Cryptex Disk Image");
    // "Cryptex Disk Image" contains "Disk Image" but is a different kind, so the text has to match
    // as a whole.
    EXPECT_NE(runtime.kind, InstalledRuntime::Kind("Disk Image"));

    record["platformIdentifier"] = "com.apple.platform.appletvsimulator";
    EXPECT_TRUE(JSONDecoder().decodeFromJSON<InstalledRuntime>(record).displayName().starts_with("tvOS"));
    for (const auto& [key, value] : std::vector<std::pair<std::string, JSON>> { { "platformIdentifier", "com.apple.platform.macosx" },
             { "identifier", "not-a-uuid" }, { "supportedArchitectures", JSON::array({ "mips" }) } }) {
        // The copy starts from the record as changed above, which has just decoded, so the
        // replaced value alone can cause the error.
        JSON broken = record;
        broken[key] = value;
        EXPECT_THROW(JSONDecoder().decodeFromJSON<InstalledRuntime>(broken), DecodingError) << key;
    }
}

TEST(SimulatorRuntimeRecords, NumericComparisonReadsRunsOfDigitsByValue)
{
    // By characters "22A9" would come after "22A10", since '9' is greater than '1'; by value 9 is
    // less than 10. Leading zeros do not count, so "A01" equals "A1", and a text that is the
    // beginning of another comes first.
    EXPECT_TRUE(numericCompare("22A9", "22A10") < 0);
    EXPECT_TRUE(numericCompare("18.10", "18.9") > 0);
    EXPECT_TRUE(numericCompare("A01", "A1") == 0);
    EXPECT_TRUE(numericCompare("22A", "22B") < 0);
    EXPECT_TRUE(numericCompare("22", "22A") < 0);
}

// One row of the support table. No architectures means that the index entry does not list them,
// which differs from a list that lacks the host.
struct SupportCase {
    DownloadableRuntime::ContentType contentType;
    bool xcode26;
    std::string machine;
    std::optional<std::vector<SimulatorArchitecture>> architectures;
    bool kept;
};

TEST(SimulatorRuntimeIndex, KeepsCryptexImagesThatSuitTheHostAndXcode)
{
    using C = DownloadableRuntime::ContentType;
    using A = SimulatorArchitecture;
    // Other content types are refused whatever the host. Before Xcode 26 a cryptex image is kept
    // even if its list lacks the host, as with arm64 on x86_64. From Xcode 26 the list must
    // include the host, and a missing list suits x86_64 but not aarch64.
    const std::vector<SupportCase> cases {
        { C::diskImage, false, "arm64", std::vector { A::arm64 }, false },
        { C::package, true, "x86_64", std::nullopt, false },
        { C::cryptexDiskImage, false, "x86_64", std::vector { A::arm64 }, true },
        { C::cryptexDiskImage, false, "arm64", std::nullopt, true },
        { C::cryptexDiskImage, true, "arm64", std::vector { A::arm64, A::x86_64 }, true },
        { C::cryptexDiskImage, true, "aarch64", std::nullopt, false },
        { C::cryptexDiskImage, true, "arm64", std::vector { A::x86_64 }, false },
        { C::cryptexDiskImage, true, "x86_64", std::nullopt, true },
        { C::cryptexDiskImage, true, "x86_64", std::vector { A::x86_64 }, true },
        { C::cryptexDiskImage, true, "x86_64", std::vector { A::arm64 }, false },
    };
    for (const SupportCase& c : cases) {
        RuntimeIndex::setMachineNameOverride(c.machine);
        DownloadableRuntime runtime = downloadable();
        runtime.contentType = c.contentType;
        runtime.architectures = c.architectures;
        EXPECT_EQ(RuntimeIndex::isSupportedOnThisMac(runtime, c.xcode26), c.kept)
            << rawValue(c.contentType) << " xcode26=" << c.xcode26 << " on " << c.machine;
    }
    // The override would otherwise stay set for later tests in the same process.
    RuntimeIndex::setMachineNameOverride(std::nullopt);
}

TEST(SimulatorRuntimeIndex, OrdersByVersionThenBuildDescendingThenName)
{
    auto make = [](std::string name, std::string version, std::string build) {
        DownloadableRuntime runtime = downloadable(std::move(name));
        // Taken from the record because the parameter has been moved from. It also gives each
        // record its own identifier.
        runtime.identifier = runtime.name;
        runtime.simulatorVersion = { std::move(build), std::move(version) };
        return runtime;
    };
    std::vector<DownloadableRuntime> runtimes { make("b", "18.2", "22C150"), make("a", "18.2", "22C150"), make("c", "18.10", "22A9"),
        make("d", "18.2", "22C9"), make("e", "18.9", "22Z1") };
    std::stable_sort(runtimes.begin(), runtimes.end(), RuntimeIndex::downloadableRuntimeOrder);
    std::vector<std::string> names;
    for (const auto& runtime : runtimes)
        names.push_back(runtime.name);
    // 18.10 comes before 18.9 and 18.2 because 10 is greater than 9 and 2. Within 18.2, build
    // 22C150 precedes 22C9 since 150 is greater than 9. The records a and b tie on both, so the
    // name decides, ascending; b came first in the input, so a stable sort alone would not give
    // this order.
    EXPECT_EQ(names, (std::vector<std::string> { "c", "e", "a", "b", "d" }));
}

// The progress is a fraction, so 45.3% is 0.453. It is empty when the line gives no usable figure,
// which is not the same as zero.
struct StageCase {
    std::string line;
    std::string message;
    std::optional<double> progress;
};

// The words are looked for first, in any capitalisation and anywhere in the line, and "preparing"
// wins over "installing". Only a line with neither is read for figures, and one whose figures do
// not fit falls back to the plain downloading message.
TEST(DownloadReporter, TurnsEachLineIntoAStage)
{
    // Progress above 100% is not capped: 120% gives 1.2. In "1.5.5%" the number directly before
    // the sign is 5.5, hence 0.055. A unit is any run without blanks, so with "GB))" it takes the
    // first parenthesis and the last one closes the figures. In "7.5 )" nothing is left for the
    // unit once the parenthesis closes, so there is no match.
    const std::vector<StageCase> cases {
        { "Preparing iOS 18.2 Simulator (22C150)…", "Preparing download…", std::nullopt },
        { "PREPARING 45.3% (1.23 GB of 7.5 GB) installing", "Preparing download…", std::nullopt },
        { "Installing iOS runtime", "Installing…", std::nullopt },
        { "iNsTaLlInG", "Installing…", std::nullopt },
        { "45.3% (1.23 GB of 7.5 GB)", "Downloading 1.23 GB of 7.5 GB…", 0.453 },
        { "Downloading iOS 18.2 Simulator (22C150): 45.3% (1.23 GB of 7.5 GB) left", "Downloading 1.23 GB of 7.5 GB…", 0.453 },
        { "100% (7.5 GB of 7.5 GB)", "Downloading 7.5 GB of 7.5 GB…", 1.0 },
        { "120% (9 GB of 7.5 GB)", "Downloading 9 GB of 7.5 GB…", 1.2 },
        { "1.5.5% (1 GB of 2 GB)", "Downloading 1 GB of 2 GB…", 0.055 },
        { "45% (1.2 GB / 7.5 GB)", "Downloading…", std::nullopt },
        { "45% (1.2 GB of 7.5 GB))", "Downloading 1.2 GB of 7.5 GB)…", 0.45 },
        { "45% (1.2 GB of 7.5 )", "Downloading…", std::nullopt },
        { "", "Downloading…", std::nullopt },
        { "Done downloading", "Downloading…", std::nullopt },
    };
    for (const StageCase& c : cases) {
        const DownloadStage stage = DownloadReporter::stage(c.line);
        EXPECT_EQ(stage.message, c.message) << c.line;
        // A hard stop, because the progress is dereferenced below.
        ASSERT_EQ(stage.progress.has_value(), c.progress.has_value()) << c.line;
        if (c.progress) {
            EXPECT_DOUBLE_EQ(*stage.progress, *c.progress) << c.line;
        }
    }
}

// The stage of a line as the rule reads: lower-cased words first, then the regular expression.
DownloadStage referenceStage(const std::string& line)
{
    std::string lower = line;
    // Only A to Z are changed, so the bytes of characters such as the ellipsis stay intact and the
    // locale has no influence.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
    if (lower.find("preparing") != std::string::npos)
        return { "Preparing download…", std::nullopt };
    if (lower.find("installing") != std::string::npos)
        return { "Installing…", std::nullopt };
    // Static, so that the expression is compiled once and not for each of the many random lines.
    // It is applied to the original line, not the lower-cased copy, so the units keep their
    // capitals.
    static const std::regex progress(R"((\d+(?:\.\d+)?)% \(([\d.]+ \S+) of ([\d.]+ \S+)\))");
    std::smatch match;
    if (!std::regex_search(line, match, progress))
        return { "Downloading…", std::nullopt };
    double percent = 0;
    const std::string text = match[1].str();
    // The match consists of digits with at most one point, so there is a number to read, and
    // from_chars takes the point as decimal in any locale.
    std::from_chars(text.data(), text.data() + text.size(), percent);
    return { "Downloading " + match[2].str() + " of " + match[3].str() + "…", percent / 100.0 };
}

TEST(DownloadReporter, AgreesWithTheRegularExpressionOnMixedLines)
{
    // Pieces that meet the pattern's edges: digits and points around the sign, blanks, units,
    // closing parentheses, and both words in several capitalisations.
    const std::vector<std::string> pieces { "1", "23", "4.5", ".", "..", "%", "% (", " ", "(", ")", "))", "GB", " GB", " of ", "of",
        "7.5 GB)", "1.23 GB", "PrEpArInG", "prepar", "ing", "INSTALLING", "install", "p", "I", "\t", "x", "\xE2\x80\xA6",
        "123456789012345678%", "0.000000000000000001% (1 B of 2 B)" };
    // A fixed seed repeats the same lines on each run with a given standard library, so a failure
    // can be reproduced.
    std::mt19937 random(20261220);
    std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
    // Zero pieces are allowed, which also tests the empty line.
    std::uniform_int_distribution<int> length(0, 24);
    for (int round = 0; round < 20'000; ++round) {
        std::string line;
        for (int n = length(random); n > 0; --n)
            line += pieces[pick(random)];
        const DownloadStage expected = referenceStage(line);
        const DownloadStage stage = DownloadReporter::stage(line);
        ASSERT_EQ(stage.message, expected.message) << line;
        ASSERT_EQ(stage.progress.has_value(), expected.progress.has_value()) << line;
        if (expected.progress) {
            // Exact equality on purpose: the number must be parsed and divided to the same double
            // as in the reference, even for the very long and very small pieces.
            ASSERT_EQ(*stage.progress, *expected.progress) << line;
        }
    }
}

TEST(DownloadReporter, CutsLinesAtEveryBreakItKnowsWhereverThePiecesEnd)
{
    // The last separator shares its first two bytes with the two breaks before it but is not a
    // break, so it stays inside the final line. A hexadecimal escape takes in any hexadecimal
    // digits that follow, so the letters after these escapes must not be a to f.
    const std::string text = "a\nb\vc\fd\re\r\nf\xC2\x85g\xE2\x80\xA8h\xE2\x80\xA9i\xE2\x80\xAAj";
    const std::vector<std::string> expected { "a", "b", "c", "d", "e", "f", "g", "h", "i\xE2\x80\xAAj" };
    // Piece sizes from one byte up to the whole text split the multi-byte breaks and the "\r\n"
    // pair at every place. That pair must count as one break even when its halves arrive
    // separately, or an empty line would appear between e and f.
    for (std::size_t piece = 1; piece <= text.size(); ++piece) {
        DownloadLineReader reader;
        std::vector<std::string> lines;
        const auto deliver = [&](std::string_view line) { lines.emplace_back(line); };
        for (std::size_t at = 0; at < text.size(); at += piece)
            reader.append(std::string_view(text).substr(at, piece), deliver);
        // The text does not end in a break, so its last line is delivered only by this call.
        reader.finish(deliver);
        EXPECT_EQ(lines, expected) << "pieces of " << piece;
    }
}

TEST(DownloadReporter, RefusesALineThatReachesTheLimit)
{
    DownloadLineReader reader;
    std::vector<std::string> lines;
    const auto deliver = [&](std::string_view line) { lines.emplace_back(line); };
    // One byte below the limit is the longest line accepted; the break that ends it does not
    // count.
    reader.append(std::string(DownloadLineReader::lineLimit - 1, 'x') + "\n", deliver);
    EXPECT_EQ(lines.size(), 1u);
    // Reaching the limit is enough to throw, without waiting for a break. The count below stays at
    // one, so no part of the refused line was delivered.
    EXPECT_THROW(reader.append(std::string(DownloadLineReader::lineLimit, 'y'), deliver), DownloadLineTooLongError);
    EXPECT_EQ(lines.size(), 1u);
}

} // namespace
} // namespace vorlix
