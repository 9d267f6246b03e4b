/*
 * Checks the byte helpers in both directions: Base64 text, lower-case hex, and strings that hold
 * arbitrary bytes. Encoding and decoding share one table, while the decoder's strictness is
 * checked separately on texts it must refuse.
 */
#include "Base/Core/Data.h"

#include <gtest/gtest.h>

using namespace vorlix;

TEST(Data, Base64RoundTripsEveryPaddingLength)
{
    struct Case {
        std::string bytes;
        std::string text;
    };
    // Lengths 0 to 6 take each remainder modulo 3 twice, so two, one and no padding signs all
    // occur. The bytes fb ff bf split into the six-bit values 62, 63, 62, 63, which gives "+/+/".
    const Case cases[] = {
        { "", "" },
        { "f", "Zg==" },
        { "fo", "Zm8=" },
        { "foo", "Zm9v" },
        { "foob", "Zm9vYg==" },
        { "fooba", "Zm9vYmE=" },
        { "foobar", "Zm9vYmFy" },
        { std::string("\xfb\xff\xbf", 3), "+/+/" },
        { std::string("\0\0\0", 3), "AAAA" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(base64Encode(dataFromString(c.bytes)), c.text);
        const auto decoded = base64Decode(c.text);
        ASSERT_TRUE(decoded.has_value());
        EXPECT_EQ(stringFromData(*decoded), c.bytes);
    }
}

TEST(Data, Base64DecodeRejectsAnythingButTheStrictForm)
{
    const std::string_view invalid[] = {
        "Zg", // missing padding
        "Zg=", // short padding
        "Zg===", // too much padding
        "====", // padding only
        "Z===", // three padding characters
        "Zg==Zg==", // padding before the end
        "Zm=v", // padding inside a group
        "Zm9v\n", // line break
        "Zm9v YmFy", // space
        "Zm9-", // URL-safe alphabet
        "Zm9_", // URL-safe alphabet
        "Zm9\xc3\xa9", // non-ASCII
        std::string_view("Zm\0v", 4),
    };
    for (std::string_view text : invalid) {
        SCOPED_TRACE(std::string(text));
        EXPECT_FALSE(base64Decode(text).has_value());
    }
}

TEST(Data, HexIsLowerCaseForBytesAndText)
{
    EXPECT_EQ(hexEncode(Data { 0x00, 0x0f, 0xa0, 0xff }), "000fa0ff");
    EXPECT_EQ(hexEncode(Data {}), "");
}

TEST(Data, StringConversionKeepsEmbeddedZeroBytes)
{
    // The length of 3 is needed: built from the bare literal, the string would end before the zero
    // byte.
    const std::string text("a\0b", 3);
    const Data data = dataFromString(text);
    EXPECT_EQ(data, (Data { 'a', 0, 'b' }));
    EXPECT_EQ(stringFromData(data), text);
}
