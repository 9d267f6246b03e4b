/*
 * Builds touch, key, button and crown messages, decodes them again and checks the events that come
 * out. A message is a header followed by records of one fixed size. The tests then damage copies
 * of good messages: a contradiction in the header loses the whole message, while a bad record
 * costs just that record.
 */
#include "StandIns/SimRuntime/IndigoMessage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace vorlix::standin {
namespace {

using namespace indigo;

constexpr double width = 1000;
constexpr double height = 2000;

template<typename T>
void put(Data& bytes, std::size_t offset, T value)
{
    // Copied by bytes because an offset such as headerSize + recordSize + 28 need not be aligned
    // for a double. Nothing checks the range: offset + sizeof(T) must stay within bytes.
    std::memcpy(bytes.data() + offset, &value, sizeof(T));
}

TEST(IndigoMessageTest, TheDeviceReadsTouchesKeysButtonsAndCrownTurnsAsTheFunctionsBuiltThem)
{
    const Data two = touchMessage({ 100, 500 }, Point { 900, 1500 }, 50, 6, { width, height }, 0);
    // Two fingers take three records: a leading one that yields no point, then one for each
    // finger.
    ASSERT_EQ(two.size(), headerSize + 3 * recordSize);
    const auto touch = decode(two, width, height);
    ASSERT_TRUE(touch);
    ASSERT_EQ(touch->events.size(), 1u);
    const auto& fingers = std::get<Touch>(touch->events[0]);
    EXPECT_EQ(fingers.phase, TouchPhase::drag);
    ASSERT_EQ(fingers.points.size(), 2u);
    EXPECT_DOUBLE_EQ(fingers.points[0].x, 100);
    EXPECT_DOUBLE_EQ(fingers.points[0].y, 500);
    EXPECT_DOUBLE_EQ(fingers.points[1].x, 900);
    EXPECT_DOUBLE_EQ(fingers.points[1].y, 1500);
    EXPECT_EQ(describe(touch->events[0]), R"({"type":"touch","phase":"drag","points":[[100.0,500.0],[900.0,1500.0]]})");

    // For the key builder 1 means down and 2 means up. Usages print in decimal, so 0xE3 comes out
    // as 227.
    const struct {
        Data message;
        std::string description;
    } singles[] = {
        { keyboardMessage(0x04, 1), R"({"type":"key","usage":4,"down":true})" },
        { keyboardMessage(0xE3, 2), R"({"type":"key","usage":227,"down":false})" },
        { buttonMessage(1010, 1, 51), R"({"type":"button","code":1010,"down":true})" },
        { digitalCrownMessage(-2.5), R"({"type":"crown","delta":-2.5})" },
    };
    for (const auto& single : singles) {
        const auto decoded = decode(single.message, width, height);
        ASSERT_TRUE(decoded) << single.description;
        ASSERT_EQ(decoded->events.size(), 1u) << single.description;
        EXPECT_EQ(describe(decoded->events[0]), single.description);
    }
}

TEST(IndigoMessageTest, AMessageWhoseLengthDisagreesWithItsHeaderIsDroppedWhole)
{
    const Data message = touchMessage({ 1, 2 }, std::nullopt, 50, 1, { width, height }, 0);
    Data shortened(message.begin(), message.end() - 1);
    Data lengthened = message;
    lengthened.push_back(0);
    Data moreRecords = message;
    // Byte 28 belongs to the header's record count, so the header now promises more records than
    // the message holds.
    moreRecords[28] = 200;
    Data otherRecordSize = message;
    put(otherRecordSize, 24, std::uint32_t(128));
    Data noHeader(message.begin(), message.begin() + 20);
    Data notAMessage = message;
    notAMessage[0] = '{';
    for (const Data* bad : { &shortened, &lengthened, &moreRecords, &otherRecordSize, &noHeader, &notAMessage })
        EXPECT_FALSE(decode(*bad, width, height));
    EXPECT_TRUE(decode(message, width, height));
}

TEST(IndigoMessageTest, RecordsOfUnknownKindsOrWithoutFinitePositionsAreDroppedAndTheRestKept)
{
    Data message = touchMessage({ 100, 100 }, Point { 200, 200 }, 50, 1, { width, height }, 0);
    // Record 2 is the second finger's and starts with its kind. An unknown kind loses that finger,
    // and the touch goes on with the other.
    put(message, headerSize + recordSize * 2, std::uint32_t(77));
    auto decoded = decode(message, width, height);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->unknownRecords, 1u);
    ASSERT_EQ(decoded->events.size(), 1u);
    EXPECT_EQ(std::get<Touch>(decoded->events[0]).points.size(), 1u);

    Data garbage = touchMessage({ 100, 100 }, std::nullopt, 50, 1, { width, height }, 0);
    // Record 1 holds the only finger, so without it no touch is reported at all. It counts as
    // unknown although its kind is a known one.
    put(garbage, headerSize + recordSize + 28, std::numeric_limits<double>::quiet_NaN());
    decoded = decode(garbage, width, height);
    ASSERT_TRUE(decoded);
    EXPECT_TRUE(decoded->events.empty());
    EXPECT_EQ(decoded->unknownRecords, 1u);
}

} // namespace
} // namespace vorlix::standin
