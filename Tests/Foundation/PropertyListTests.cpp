/*
 * Converts property lists, in XML and in binary form, to JSON and compares the result with
 * hand-written values. The XML cases go through one helper that adds the usual prolog, so each
 * table row holds only the part that differs. The binary cases check that both forms lead to the
 * same JSON and that input which breaks off raises the same error type as malformed XML.
 */
#include "Foundation/PropertyList/PropertyList.h"

#include <gtest/gtest.h>

using namespace vorlix;

namespace {

// Since the prolog is added here, an empty body stands for a document with a declaration and a
// DOCTYPE but no root element.
JSON read(const std::string& body)
{
    return propertyListToJSON(dataFromString("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                             "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                                             "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        + body));
}

// The innermost array is empty, so nested(2) gives <array><array></array></array>.
std::string nested(int depth)
{
    std::string text;
    for (int i = 0; i < depth; ++i)
        text += "<array>";
    for (int i = 0; i < depth; ++i)
        text += "</array>";
    return text;
}

} // namespace

TEST(PropertyList, ReadsEachValueKindAsItsJSONForm)
{
    // Dates and data become one-key objects, so they stay distinct from plain strings. A repeated
    // dictionary key keeps its last value. The nested(100) row expects 99 brackets around an empty
    // pair, which makes 100 arrays.
    const std::vector<std::pair<std::string, JSON>> cases {
        { "<plist><string>a &amp; b</string></plist>", "a & b" },
        { "<plist><string/></plist>", "" },
        { "<plist><true/></plist>", true },
        { "<plist><false/></plist>", false },
        { "<plist><integer>-5</integer></plist>", -5 },
        { "<plist><integer>+7</integer></plist>", 7 },
        { "<plist><real>2.5</real></plist>", 2.5 },
        { "<plist><date>2020-01-01T00:00:00Z</date></plist>", JSON { { "date", "2020-01-01T00:00:00Z" } } },
        { "<plist><data>AAE=</data></plist>", JSON { { "data", "AAE=" } } },
        { "<plist version=\"1.0\">\n  <!-- a note -->\n  <array>\n    <string>x</string>\n  </array>\n</plist>\n", JSON::array({ "x" }) },
        { "<plist><dict><key>b</key><integer>1</integer><key>a</key><string>2</string></dict></plist>", JSON { { "b", 1 }, { "a", "2" } } },
        { "<plist><dict><key>a</key><integer>1</integer><key>a</key><integer>2</integer></dict></plist>", JSON { { "a", 2 } } },
        { "<plist>" + nested(100) + "</plist>", JSON::parse(std::string(99, '[') + "[]" + std::string(99, ']')) },
    };
    for (const auto& [body, expected] : cases)
        EXPECT_EQ(read(body), expected) << body;
}

TEST(PropertyList, RejectsMalformedDocuments)
{
    // The twenty-digit integer does not fit in 64 bits and is refused instead of being wrapped.
    // Nesting of 200 fails where 100 is read above, so the depth limit lies somewhere from 100 to
    // 199.
    const std::vector<std::string> cases {
        "",
        "<plist></plist>",
        "<array/>",
        "<plist><integer>1.5</integer></plist>",
        "<plist><integer>99999999999999999999</integer></plist>",
        "<plist><integer></integer></plist>",
        "<plist><real>many</real></plist>",
        "<plist><true>yes</true></plist>",
        "<plist><dict><string>no key</string></dict></plist>",
        "<plist><dict><key>a</key></dict></plist>",
        "<plist><array>loose text</array></plist>",
        "<plist><string>a</string><string>b</string></plist>",
        "<plist><string>a</string></plist><plist/>",
        "<plist><string><b>bold</b></string></plist>",
        "<plist><array><string>unclosed</array></plist>",
        "<plist>" + nested(200) + "</plist>",
    };
    for (const auto& body : cases)
        EXPECT_THROW(read(body), PropertyListError) << body;
}

// Xcode writes the Info.plist of a built app in binary form; it reads as the XML form would.
TEST(PropertyList, ReadsBinaryPropertyListsAsTheXMLFormWould)
{
    // {"CFBundleIdentifier": "com.example.a", "n": 3, "ok": true, "list": ["x", 2.5]}, written
    // by another writer (Python's plistlib).
    const auto binary = base64Decode("YnBsaXN0MDDUAQIDBAUGBwhfEBJDRkJ1bmRsZUlkZW50aWZpZXJRblJva1RsaXN0XWNvbS5leGFtcGxlLmEQAwmiCQpReCNABAAAAAAAAAgR"
                                     "JigrMD5AQURGAAAAAAAAAQEAAAAAAAAACwAAAAAAAAAAAAAAAAAAAE8=");
    ASSERT_TRUE(binary);
    EXPECT_EQ(propertyListToJSON(*binary), (JSON { { "CFBundleIdentifier", "com.example.a" }, { "n", 3 }, { "ok", true }, { "list", { "x", 2.5 } } }));

    // A binary list ends with a trailer that tells where its objects are. The first 40 bytes keep
    // the header but lose that trailer.
    Data truncated(binary->begin(), binary->begin() + 40);
    EXPECT_THROW(propertyListToJSON(truncated), PropertyListError);
    EXPECT_THROW(propertyListToJSON(dataFromString("bplist00")), PropertyListError);

    // And back: the binary form of an XML list reads as the list did.
    const Data xml = dataFromString("<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict><key>a</key>"
                                    "<string>say \"hi\" &amp; go</string><key>b</key><array><integer>1</integer><true/></array></dict></plist>");
    const Data written = binaryPropertyListFromXML(xml);
    EXPECT_TRUE(std::string(written.begin(), written.end()).starts_with("bplist00"));
    // Comparing the JSON of both forms leaves the writer free to lay out its objects in whatever
    // order it likes.
    EXPECT_EQ(propertyListToJSON(written), propertyListToJSON(xml));
    EXPECT_THROW(binaryPropertyListFromXML(dataFromString("<plist><dict>")), PropertyListError);
}
