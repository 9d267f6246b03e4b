/*
 * Runs C++ values through the JSON coders and compares the resulting text, values and errors
 * exactly. Sample records list their fields in tables, enums map to raw texts, and variants are
 * described by specialisations, so each kind of coder is met alone and in combination. Small
 * helpers decode and re-encode a text, or run a list of failing decodes and compare kind, path and
 * message. Later tests hold the direct text writer against a tree built first, and check limits on
 * nesting, size and what an error may quote.
 */
#include "Base/JSON/JSONCoding.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace vorlix {
namespace {

enum class Kind { app, game };
// The unnamed parameter only selects the enum this table belongs to. The raw text "game_app"
// differs from the enumerator's name, so a coder that used the name would be noticed.
constexpr auto rawTexts(Kind)
{
    return std::to_array<RawText<Kind>>({ { Kind::app, "app" }, { Kind::game, "game_app" } });
}

struct Owner {
    std::string login;
    bool operator==(const Owner&) const = default;
    // Each entry ties a JSON key to a member; the order of the entries is the order in which keys
    // are written.
    static constexpr auto codingFields() { return std::tuple { jsonField("login", &Owner::login) }; }
};

// Shows how a field treats absence. An optional may be missing or null and is left out when empty;
// a Defaulted field keeps its initializer when missing or null, but is still written; WritesNull
// writes an empty optional as null. Any other field is required, even where a member initializer
// exists, as for stars.
struct Project {
    std::string id;
    Kind kind = Kind::app;
    std::optional<std::string> summary;
    // A default that is not empty lets a test tell "default kept" from "list emptied".
    std::vector<std::string> tags { "default" };
    std::int64_t stars = 0;
    std::optional<Date> createdAt;
    std::optional<Data> icon;
    std::optional<UUID> ownerID;
    std::map<std::string, int> counts;
    std::optional<JSON> extra;
    std::optional<Owner> owner;
    std::optional<std::string> note;
    bool operator==(const Project&) const = default;

    static constexpr auto codingFields()
    {
        return std::tuple {
            jsonField("id", &Project::id),
            jsonField("kind", &Project::kind),
            jsonField("summary", &Project::summary),
            jsonField("tags", &Project::tags, JSONField::Defaulted),
            jsonField("stars", &Project::stars),
            jsonField("created_at", &Project::createdAt),
            jsonField("icon", &Project::icon),
            jsonField("owner_id", &Project::ownerID),
            jsonField("counts", &Project::counts, JSONField::Defaulted),
            jsonField("extra", &Project::extra),
            jsonField("owner", &Project::owner),
            jsonField("note", &Project::note, JSONField::WritesNull),
        };
    }
};

struct ProjectList {
    std::vector<Project> projects;
    static constexpr auto codingFields() { return std::tuple { jsonField("projects", &ProjectList::projects) }; }
};

// One-key union with a labelled, an unlabelled and an empty case.
struct Circle {
    double radius = 0;
    bool operator==(const Circle&) const = default;
    static constexpr auto codingFields() { return std::tuple { jsonField("radius", &Circle::radius) }; }
};
struct Nothing {
    bool operator==(const Nothing&) const = default;
    // With no fields, the record is written as an empty object, and decoding reads nothing from
    // it.
    static constexpr auto codingFields() { return std::tuple {}; }
};
using Shape = std::variant<Circle, std::string, Nothing>;

// "type"-discriminated union whose two cases share a payload type.
struct TextBlock {
    std::string text;
    bool operator==(const TextBlock&) const = default;
    static constexpr auto codingFields() { return std::tuple { jsonField("text", &TextBlock::text) }; }
};
using Block = std::variant<TextBlock, TextBlock, Circle>;

// "type"-discriminated union whose first case writes a "type" of its own.
struct Note {
    std::string type;
    std::string text;
    bool operator==(const Note&) const = default;
    static constexpr auto codingFields() { return std::tuple { jsonField("type", &Note::type), jsonField("text", &Note::text) }; }
};
using Entry = std::variant<Note, Circle>;

} // namespace

template<>
struct JSONUnion<Shape> {
    static constexpr std::string_view typeName = "Shape";
    static constexpr std::string_view discriminator = "";
    // Entries match the variant's alternatives by position: Circle is "circle", the string is
    // "label", Nothing is "nothing". An unlabelled payload has no field names of its own, so it is
    // stored under "_0". Reordering either list without the other would change what a name means.
    static constexpr JSONUnionCase cases[] = { { "circle" }, { "label", JSONUnionCase::Unlabelled }, { "nothing" } };
};

template<>
struct JSONUnion<Block> {
    static constexpr std::string_view typeName = "Block";
    static constexpr std::string_view discriminator = "type";
    // Alternatives 0 and 1 have the same type, so only the index can tell "text" from "thinking".
    // Coders must go by the variant's index, and code that builds such a value has to use
    // in_place_index.
    static constexpr JSONUnionCase cases[] = { { "text" }, { "thinking" }, { "circle" } };
};

template<>
struct JSONUnion<Entry> {
    static constexpr std::string_view typeName = "Entry";
    static constexpr std::string_view discriminator = "type";
    // Note also has a field for the key "type", so the name from this table and the record's own
    // value compete for one key when writing.
    static constexpr JSONUnionCase cases[] = { { "note" }, { "circle" } };
};

namespace {

// Brings expected text into the writer's own form, so spacing in a literal does not matter. Key
// order is kept and therefore still counts in the comparison.
std::string compact(const char* text)
{
    return writeJSON(JSON::parse(text));
}

// Decodes a text as T and writes it again. The coders can be passed in where a test needs other
// settings than the defaults.
template<class T>
std::string reencode(const char* text, const JSONDecoder& decoder = {}, const JSONEncoder& encoder = {})
{
    return encoder.encode(decoder.decode<T>(std::string_view(text)));
}

TEST(JSONCoding, RecordsRoundTripTheirExactForm)
{
    struct Case {
        const char* name;
        const char* input;
        const char* output; // compact; nullptr when equal to the input
    };
    // Two orderings meet in the first case: counts is a std::map, so "b","a" comes back as
    // "a","b", while the free JSON in extra keeps "z" before "a". UUIDs are read in either letter
    // case and written in upper case.
    const Case cases[] = {
        { "everything present, in declared order",
            R"({"id":"p1","kind":"game_app","summary":"s","tags":["a"],"stars":3,"created_at":10.5,)"
            R"("icon":"AQID","owner_id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","counts":{"b":2,"a":1},)"
            R"("extra":{"z":[1,null],"a":"x"},"owner":{"login":"mona"},"note":"n"})",
            R"({"id":"p1","kind":"game_app","summary":"s","tags":["a"],"stars":3,"created_at":10.5,)"
            R"("icon":"AQID","owner_id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","counts":{"a":1,"b":2},)"
            R"("extra":{"z":[1,null],"a":"x"},"owner":{"login":"mona"},"note":"n"})" },
        { "optionals left out, defaults written, opted-in null written", R"({"id":"p2","kind":"app","stars":0})",
            R"({"id":"p2","kind":"app","tags":["default"],"stars":0,"counts":{},"note":null})" },
        { "null reads as absent",
            R"({"id":"p3","kind":"app","stars":1,"summary":null,"tags":null,"created_at":null,"owner":null,"extra":null})",
            R"({"id":"p3","kind":"app","tags":["default"],"stars":1,"counts":{},"note":null})" },
        { "unknown keys ignored, key order of the input irrelevant",
            R"({"stars":2,"zzz":{"deep":[1]},"kind":"app","id":"p4","owner_id":"e621e1f8-c36c-495a-93fc-0c247a3e6e5f"})",
            R"({"id":"p4","kind":"app","tags":["default"],"stars":2,"owner_id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","counts":{},"note":null})" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(reencode<Project>(c.input), compact(c.output ? c.output : c.input)) << c.name;
}

TEST(JSONCoding, DecodedValuesMatchTheText)
{
    const auto project = JSONDecoder().decode<Project>(
        std::string_view(R"({"id":"p","kind":"game_app","stars":-4,"icon":"AQID","created_at":3,"extra":[true],"owner":{"login":"m"}})"));
    EXPECT_EQ(project.kind, Kind::game);
    EXPECT_EQ(project.stars, -4);
    // Base64 "AQID" stands for the bytes 1, 2 and 3.
    EXPECT_EQ(project.icon, (Data { 1, 2, 3 }));
    // With default settings a date is a plain number of seconds since the reference date.
    EXPECT_EQ(project.createdAt, Date { 3 });
    EXPECT_EQ(project.extra, JSON::parse("[true]"));
    EXPECT_EQ(project.owner, Owner { "m" });
    EXPECT_EQ(project.tags, std::vector<std::string> { "default" });
}

// One decode that must fail, with the exact kind, path and message expected. The path is written
// as text, such as "projects[0].created_at", and is empty at the top level.
struct FailureCase {
    const char* name;
    std::function<void()> decode;
    DecodingError::Case kind;
    const char* path;
    const char* debugDescription;
};

void expectFailures(const std::vector<FailureCase>& cases)
{
    // Mismatches are recorded without leaving the loop, so one wrong case does not hide the next.
    // An exception other than DecodingError is not caught here and fails the whole test.
    for (const auto& c : cases) {
        try {
            c.decode();
            ADD_FAILURE() << c.name << ": decoded";
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.errorCase(), c.kind) << c.name << ": " << error.description();
            EXPECT_EQ(codingPathText(error.codingPath()), c.path) << c.name;
            EXPECT_EQ(error.debugDescription(), c.debugDescription) << c.name;
        }
    }
}

// Packs a decode into a call to be run later. The decoder is copied, but only the pointer to the
// text is kept, so the text must outlive the call; string literals do.
template<class T>
std::function<void()> decoding(const char* text, JSONDecoder decoder = {})
{
    return [text, decoder] { (void)decoder.decode<T>(std::string_view(text)); };
}

TEST(JSONCoding, FailuresCarryKindPathAndText)
{
    using K = DecodingError::Case;
    // A missing key is reported at the object that lacks it ("projects[1]"), whereas a null or a
    // wrong value is reported at the key itself ("id"). Map keys join the path like field names,
    // as in "counts.a". For broken syntax the position counts from 1: the six bytes of {"id": are
    // read, and the error is at byte 7, just past the end.
    expectFailures({
        { "missing required key", decoding<ProjectList>(R"({"projects":[{"id":"a","kind":"app","stars":1},{"id":"b","kind":"app"}]})"),
            K::keyNotFound, "projects[1]", "No value associated with key \"stars\"." },
        { "required null", decoding<Project>(R"({"id":null,"kind":"app","stars":1})"), K::valueNotFound, "id",
            "Expected String value but found null instead." },
        { "wrong type in list", decoding<ProjectList>(R"({"projects":[{"id":"a","kind":"app","stars":1,"created_at":"2024"}]})"),
            K::typeMismatch, "projects[0].created_at", "Expected to decode Double but found a string instead." },
        { "unknown enum text", decoding<Project>(R"({"id":"a","kind":"App","stars":1})"), K::dataCorrupted, "kind",
            "Cannot initialize Kind from invalid String value App" },
        { "bad Base64", decoding<Project>(R"({"id":"a","kind":"app","stars":1,"icon":"AQI"})"), K::dataCorrupted, "icon",
            "Encountered Data is not valid Base64." },
        { "Base64 with a line break", decoding<Project>(R"({"id":"a","kind":"app","stars":1,"icon":"AQID\nAQID"})"), K::dataCorrupted,
            "icon", "Encountered Data is not valid Base64." },
        { "bad UUID", decoding<Project>(R"({"id":"a","kind":"app","stars":1,"owner_id":"nope"})"), K::dataCorrupted, "owner_id",
            "Attempted to decode UUID from invalid UUID string." },
        { "nested record of wrong type", decoding<Project>(R"({"id":"a","kind":"app","stars":1,"owner":"mona"})"), K::typeMismatch, "owner",
            "Expected to decode Dictionary<String, Any> but found a string instead." },
        { "defaulted of wrong type", decoding<Project>(R"({"id":"a","kind":"app","stars":1,"tags":"x"})"), K::typeMismatch, "tags",
            "Expected to decode Array<Any> but found a string instead." },
        { "element of wrong type", decoding<Project>(R"({"id":"a","kind":"app","stars":1,"tags":["x",2]})"), K::typeMismatch, "tags[1]",
            "Expected to decode String but found number instead." },
        { "map value of wrong type", decoding<Project>(R"({"id":"a","kind":"app","stars":1,"counts":{"a":true}})"), K::typeMismatch,
            "counts.a", "Expected to decode Int32 but found bool instead." },
        { "top level not an object", decoding<Project>("[]"), K::typeMismatch, "",
            "Expected to decode Dictionary<String, Any> but found an array instead." },
        { "top level null", decoding<Project>("null"), K::valueNotFound, "", "Expected Project value but found null instead." },
        { "not JSON", decoding<Project>(R"({"id":)"), K::dataCorrupted, "", "The given data was not valid JSON. Syntax error at byte 7." },
    });
}

TEST(JSONCoding, IntegersTakeIntegerTokensThatFit)
{
    using K = DecodingError::Case;
    // The spelling of a number decides first: 1.0 and 1e2 are whole values but not integer tokens,
    // so they are type mismatches. An integer token outside the target's range is corrupted data
    // instead, as 128 is for Int8. Messages call std::int64_t "Int" and int "Int32".
    expectFailures({
        { "fraction", decoding<std::int64_t>("1.0"), K::typeMismatch, "", "Expected to decode Int but found number instead." },
        { "exponent", decoding<int>("1e2"), K::typeMismatch, "", "Expected to decode Int32 but found number instead." },
        { "fraction in a record", decoding<Project>(R"({"id":"a","kind":"app","stars":2.5})"), K::typeMismatch, "stars",
            "Expected to decode Int but found number instead." },
        { "fraction in a map", decoding<Project>(R"({"id":"a","kind":"app","stars":1,"counts":{"a":1,"b":-0.5}})"), K::typeMismatch,
            "counts.b", "Expected to decode Int32 but found number instead." },
        { "text", decoding<int>("\"1\""), K::typeMismatch, "", "Expected to decode Int32 but found a string instead." },
        { "bool", decoding<int>("true"), K::typeMismatch, "", "Expected to decode Int32 but found bool instead." },
        { "too large", decoding<std::int8_t>("128"), K::dataCorrupted, "", "Parsed JSON number <128> does not fit in Int8." },
        { "too small", decoding<std::int16_t>("-32769"), K::dataCorrupted, "", "Parsed JSON number <-32769> does not fit in Int16." },
        { "negative unsigned", decoding<std::uint32_t>("-1"), K::dataCorrupted, "", "Parsed JSON number <-1> does not fit in UInt32." },
        { "beyond Int", decoding<std::int64_t>("9223372036854775808"), K::dataCorrupted, "",
            "Parsed JSON number <9223372036854775808> does not fit in Int." },
        { "Double from text", decoding<double>("\"1.5\""), K::typeMismatch, "", "Expected to decode Double but found a string instead." },
        { "Bool from number", decoding<bool>("1"), K::typeMismatch, "", "Expected to decode Bool but found number instead." },
        { "beyond Float", decoding<float>("-1e300"), K::dataCorrupted, "", "Parsed JSON number <-1e+300> does not fit in Float." },
        // A tree made in code holds a positive number as signed; an unsigned type must hold it all the same.
        { "signed tree value beyond UInt8", [] { (void)JSONDecoder().decodeFromJSON<std::uint8_t>(JSON(300)); }, K::dataCorrupted, "",
            "Parsed JSON number <300> does not fit in UInt8." },
    });
    const JSONDecoder decoder;
    // The outermost values that still fit must pass. The largest unsigned value lies beyond the
    // signed 64-bit range, so going through a signed integer or a double would spoil it.
    EXPECT_EQ(decoder.decode<std::int8_t>(std::string_view("-128")), -128);
    EXPECT_EQ(decoder.decode<std::uint64_t>(std::string_view("18446744073709551615")), UINT64_MAX);
    EXPECT_EQ(decoder.decode<std::int64_t>(std::string_view("-9223372036854775808")), INT64_MIN);
    EXPECT_EQ(decoder.decode<double>(std::string_view("2")), 2.0);
    EXPECT_EQ(decoder.decode<float>(std::string_view("-0.5")), -0.5f);
    EXPECT_EQ(decoder.decodeFromJSON<std::uint8_t>(JSON(255)), 255);
}

TEST(JSONCoding, DatesFollowTheCodersStrategy)
{
    // In seconds since the reference date this is 1714564800 - 978307200 = 736257600, the number
    // used in the tables below.
    const Date noon = *Date::parseISO8601("2024-05-01T12:00:00Z", Date::FractionalSeconds::Without);
    // A quarter has an exact binary form, so the encoded number can be compared as the text
    // 736257600.25.
    const Date withMillis = noon.addingTimeInterval(0.25);
    struct DecodeCase {
        const char* name;
        DateDecodingStrategy strategy;
        const char* text;
        std::optional<Date> expected; // none: fails
    };
    using S = DateDecodingStrategy;
    using F = Date::FractionalSeconds;
    // Each strategy takes one JSON type only: numbers for seconds, strings for the ISO forms. The
    // offsets lead back to noon UTC, as 14:00 at +02:00 and 07:00 at -0500 do. Only the
    // either-form strategy accepts text both with and without a fraction.
    const DecodeCase cases[] = {
        { "seconds since 2001", S::secondsSinceReferenceDate(), "736257600", noon },
        { "seconds since 2001 refuses text", S::secondsSinceReferenceDate(), "\"2024-05-01T12:00:00Z\"", std::nullopt },
        { "ISO Z", S::iso8601(), "\"2024-05-01T12:00:00Z\"", noon },
        { "ISO +HH:MM", S::iso8601(), "\"2024-05-01T14:00:00+02:00\"", noon },
        { "ISO +HHMM", S::iso8601(), "\"2024-05-01T07:00:00-0500\"", noon },
        { "ISO refuses a fraction", S::iso8601(), "\"2024-05-01T12:00:00.250Z\"", std::nullopt },
        { "ISO with fraction", S::iso8601(F::With), "\"2024-05-01T12:00:00.250Z\"", withMillis },
        { "ISO with fraction requires one", S::iso8601(F::With), "\"2024-05-01T12:00:00Z\"", std::nullopt },
        { "either form: fraction", S::iso8601WithOrWithoutFraction(), "\"2024-05-01T12:00:00.250Z\"", withMillis },
        { "either form: whole", S::iso8601WithOrWithoutFraction(), "\"2024-05-01T12:00:00Z\"", noon },
        { "either form: garbage", S::iso8601WithOrWithoutFraction(), "\"yesterday\"", std::nullopt },
        { "ISO refuses a number", S::iso8601(), "736257600", std::nullopt },
    };
    for (const auto& c : cases) {
        JSONDecoder decoder;
        decoder.dateDecodingStrategy = c.strategy;
        // Reading the value in the failing cases would access an empty optional, so success and
        // failure take separate branches.
        if (c.expected) {
            EXPECT_NEAR(
                decoder.decode<Date>(std::string_view(c.text)).secondsSinceReferenceDate, c.expected->secondsSinceReferenceDate, 1e-6)
                << c.name;
        } else {
            EXPECT_THROW(decoder.decode<Date>(std::string_view(c.text)), DecodingError) << c.name;
        }
    }

    using K = DecodingError::Case;
    JSONDecoder either;
    either.dateDecodingStrategy = S::iso8601WithOrWithoutFraction();
    JSONDecoder iso;
    iso.dateDecodingStrategy = S::iso8601();
    // A string that is no date is corrupted data at the field's path, but a number where text is
    // expected is a type mismatch. The either-form strategy repeats the text it was given; the
    // plain ISO strategy uses a fixed message.
    expectFailures({
        { "either form names the text", decoding<Project>(R"({"id":"a","kind":"app","stars":1,"created_at":"2024-13-01"})", either),
            K::dataCorrupted, "created_at", "Date parsing failed: 2024-13-01" },
        { "ISO form", decoding<Project>(R"({"id":"a","kind":"app","stars":1,"created_at":"x"})", iso), K::dataCorrupted, "created_at",
            "Expected date string to be ISO8601-formatted." },
        { "ISO form given a number", decoding<Project>(R"({"id":"a","kind":"app","stars":1,"created_at":5})", iso), K::typeMismatch,
            "created_at", "Expected to decode String but found number instead." },
    });

    struct EncodeCase {
        DateEncodingStrategy strategy;
        const char* expected;
    };
    // The same instant is used throughout, so the ISO form without a fraction has to drop the .25
    // and not round or refuse it.
    const EncodeCase encodings[] = {
        { DateEncodingStrategy::secondsSinceReferenceDate(), "736257600.25" },
        { DateEncodingStrategy::iso8601(), R"("2024-05-01T12:00:00Z")" },
        { DateEncodingStrategy::iso8601(F::With), R"("2024-05-01T12:00:00.250Z")" },
    };
    for (const auto& c : encodings) {
        JSONEncoder encoder;
        encoder.dateEncodingStrategy = c.strategy;
        EXPECT_EQ(encoder.encode(withMillis), c.expected);
    }
}

TEST(JSONCoding, UnionsInBothForms)
{
    const JSONDecoder decoder;
    const JSONEncoder encoder;
    // The type_identity argument names V, since a lambda's template argument cannot be written in
    // an ordinary call. The value is compared as well as the text, because two mistakes that
    // cancel out would leave the text unchanged.
    const auto roundTrip = [&]<class V>(std::type_identity<V>, const char* input, const char* output, const V& expected) {
        const V value = decoder.decode<V>(std::string_view(input));
        EXPECT_EQ(value, expected) << input;
        EXPECT_EQ(encoder.encode(value), compact(output)) << input;
    };
    roundTrip(std::type_identity<Shape> {}, R"({"circle":{"radius":2}})", R"({"circle":{"radius":2}})", Shape { Circle { 2 } });
    roundTrip(std::type_identity<Shape> {}, R"({"label":{"_0":"hi"}})", R"({"label":{"_0":"hi"}})", Shape { std::string("hi") });
    roundTrip(std::type_identity<Shape> {}, R"({"nothing":{}})", R"({"nothing":{}})", Shape { Nothing {} });
    // A key that names no case is ignored beside one that does, and is gone after writing.
    roundTrip(std::type_identity<Shape> {}, R"({"nothing":{},"other":1})", R"({"nothing":{}})", Shape { Nothing {} });
    roundTrip(std::type_identity<Block> {}, R"({"type":"text","text":"a"})", R"({"type":"text","text":"a"})",
        Block { std::in_place_index<0>, TextBlock { "a" } });
    // The discriminator is found wherever it stands in the input, but is written first.
    roundTrip(std::type_identity<Block> {}, R"({"text":"b","type":"thinking"})", R"({"type":"thinking","text":"b"})",
        Block { std::in_place_index<1>, TextBlock { "b" } });
    roundTrip(
        std::type_identity<Block> {}, R"({"type":"circle","radius":0.5})", R"({"type":"circle","radius":0.5})", Block { Circle { 0.5 } });
    // A case that writes the discriminator itself keeps what it wrote, in the discriminator's place.
    roundTrip(std::type_identity<Entry> {}, R"({"text":"a","type":"note"})", R"({"type":"note","text":"a"})", Entry { Note { "note", "a" } });
    // Here the record's own "note.v2" must win over the table's "note", and the key must appear
    // once. That text names no case in the table, so it is not read back.
    EXPECT_EQ(encoder.encode(Entry { Note { "note.v2", "b" } }), compact(R"({"type":"note.v2","text":"b"})"));

    using K = DecodingError::Case;
    // Exactly one known case key must be present: two, none and an empty object give the same
    // error. Payload errors in the one-key form have the case name in their path, as in
    // "circle.radius". In the discriminated form the payload shares the object with "type", so a
    // missing payload key is reported at that object.
    expectFailures({
        { "two keys", decoding<Shape>(R"({"circle":{"radius":1},"nothing":{}})"), K::typeMismatch, "",
            "Invalid number of keys found, expected one." },
        { "no case key", decoding<Shape>(R"({"square":{}})"), K::typeMismatch, "", "Invalid number of keys found, expected one." },
        { "empty object", decoding<std::vector<Shape>>(R"([{"nothing":{}},{}])"), K::typeMismatch, "[1]",
            "Invalid number of keys found, expected one." },
        { "not an object", decoding<Shape>(R"("circle")"), K::typeMismatch, "",
            "Expected to decode Dictionary<String, Any> but found a string instead." },
        { "unlabelled payload without _0", decoding<Shape>(R"({"label":{"0":"x"}})"), K::keyNotFound, "label",
            "No value associated with key \"_0\"." },
        { "labelled payload broken", decoding<Shape>(R"({"circle":{"radius":"big"}})"), K::typeMismatch, "circle.radius",
            "Expected to decode Double but found a string instead." },
        { "unknown type", decoding<Block>(R"({"type":"image"})"), K::dataCorrupted, "type",
            "Cannot initialize Block from invalid String value image" },
        { "missing type", decoding<Block>(R"({"text":"a"})"), K::keyNotFound, "", "No value associated with key \"type\"." },
        { "case keys missing", decoding<Block>(R"({"type":"text"})"), K::keyNotFound, "", "No value associated with key \"text\"." },
    });
}

// A hand-written coder plugs in through the same point and composes with the field tables.
struct Version {
    int major = 0;
    int minor = 0;
    bool operator==(const Version&) const = default;
};

struct Release {
    Version version;
    std::optional<Data> notes;
    std::optional<Version> minimum;
    // Only declared here: the definition follows the codec for Version and LenientBytes, which its
    // entries rely on. As the return type is deduced, it must be defined before anything uses it.
    static constexpr auto codingFields();
};

} // namespace

template<>
struct JSONCodec<Version> {
    // The whole value becomes a single JSON string, so { 2, 10 } is written as "2.10" and not as
    // an object.
    static JSON encode(const Version& v, const Encoding&) { return std::to_string(v.major) + "." + std::to_string(v.minor); }
    static Version decode(const Decoding& d)
    {
        // Asking the decoder for a string leaves wrong JSON types to the usual error with its
        // path.
        const std::string text = d.decode<std::string>();
        Version v;
        // sscanf returns how many numbers it stored. "2.10" gives 2, while "two" gives 0 and is
        // reported under the path of the field being read.
        if (std::sscanf(text.c_str(), "%d.%d", &v.major, &v.minor) != 2)
            d.throwDataCorrupted("Not a version: " + text);
        return v;
    }
};

namespace {

// Bytes whose bad Base64 reads as no bytes instead of failing the record.
struct LenientBytes {
    static JSON encode(const Data& data, const Encoding& e) { return e.encode(data); }
    static Data decode(const Decoding& d)
    {
        // Leniency covers the Base64 only: a value that is not a string still fails in
        // decode<std::string>().
        auto bytes = base64Decode(d.decode<std::string>());
        return bytes ? *bytes : Data {};
    }
};

// The custom coder is attached to the notes field alone; other fields of type Data keep the strict
// Base64 rule.
constexpr auto Release::codingFields()
{
    return std::tuple {
        jsonField("version", &Release::version),
        jsonCustomField<LenientBytes>("notes", &Release::notes),
        jsonField("minimum", &Release::minimum),
    };
}

TEST(JSONCoding, HandWrittenCodersPlugIn)
{
    const JSONDecoder decoder;
    const auto release = decoder.decode<Release>(std::string_view(R"({"version":"2.10","notes":"@@","minimum":"1.0"})"));
    EXPECT_EQ(release.version, (Version { 2, 10 }));
    // The bad text "@@" yields bytes that are present but empty, not an absent value, which is why
    // "notes" is written back as an empty string and not left out.
    EXPECT_EQ(release.notes, Data {});
    EXPECT_EQ(release.minimum, (Version { 1, 0 }));
    EXPECT_EQ(JSONEncoder().encode(release), R"({"version":"2.10","notes":"","minimum":"1.0"})");
    expectFailures({ { "own failure text", decoding<Release>(R"({"version":"two"})"), DecodingError::Case::dataCorrupted, "version",
        "Not a version: two" } });
}

TEST(JSONCoding, RawTextsMapBothWays)
{
    EXPECT_EQ(rawValue(Kind::game), "game_app");
    // Lookup is exact: other letter case fails, and so does "game", which is the enumerator's name
    // but not its raw text.
    EXPECT_EQ(fromRawValue<Kind>("app"), Kind::app);
    EXPECT_EQ(fromRawValue<Kind>("APP"), std::nullopt);
    EXPECT_EQ(fromRawValue<Kind>("game"), std::nullopt);
}

TEST(JSONCoding, ParsingRefusesRunawayNesting)
{
    // The brackets are balanced, so depth is the only reason to refuse this text. The second text
    // shows that the limit is inclusive: exactly maximumDepth levels still parse.
    const std::string deep = std::string(10000, '[') + std::string(10000, ']');
    EXPECT_THROW(JSONDecoder::parse(deep), DecodingError);
    const std::string fine = std::string(JSONDecoder::maximumDepth, '[') + std::string(JSONDecoder::maximumDepth, ']');
    EXPECT_NO_THROW(JSONDecoder::parse(fine));
}

TEST(JSONCoding, ObjectsWithManyMembersDecodeAndEncode)
{
    // Inserting each member into an ordered object by scanning the ones before it made this
    // quadratic: minutes for a document under a megabyte.
    constexpr int count = 100'000;
    std::string text = "{";
    // Keys count down as values count up: "k100000" holds 0 and "k1" holds 99999. Document order
    // therefore differs from sorted order, which the checks below use. The three known fields come
    // last, after every unknown one.
    for (int i = 0; i < count; ++i)
        text += "\"k" + std::to_string(count - i) + "\":" + std::to_string(i) + ",";
    text += R"("id":"wide","kind":"app","stars":7})";

    const JSONDecoder decoder;
    const auto project = decoder.decode<Project>(std::string_view(text));
    EXPECT_EQ(project.id, "wide");
    EXPECT_EQ(project.stars, 7);

    const auto free = decoder.decode<JSON>(std::string_view(text));
    // The three extra members are id, kind and stars.
    ASSERT_EQ(free.size(), std::size_t(count + 3));
    EXPECT_EQ(free.begin().key(), "k" + std::to_string(count)); // document order kept
    EXPECT_EQ(free["k1"], count - 1);

    auto map = decoder.decode<std::map<std::string, JSON>>(std::string_view(text));
    ASSERT_EQ(map.size(), std::size_t(count + 3));
    EXPECT_EQ(map["k1"], count - 1);
    // id and kind are strings and could not be decoded as int. stars could, but it would disturb
    // the count.
    map.erase("id");
    map.erase("kind");
    map.erase("stars");
    const auto counts = decoder.decode<std::map<std::string, int>>(JSONEncoder().encode(map));
    ASSERT_EQ(counts.size(), std::size_t(count));
    // String order puts "k1" before "k10" and "k100000", since a prefix sorts ahead of longer
    // keys.
    EXPECT_EQ(counts.begin()->first, "k1"); // written in the map's order
    EXPECT_EQ(counts.at("k" + std::to_string(count)), 0);
}

TEST(JSONCoding, ParseFailuresNeverQuoteTheText)
{
    // A cut-off answer can end inside a secret; the failure text reaches logs.
    struct Case {
        const char* text;
        const char* quoted;
    };
    // The texts break at different points: inside a string, after a complete string, at the first
    // token, and at numbers too large for a double. The second column is the part that must not
    // turn up in the message.
    const Case cases[] = {
        { R"({"token":"sk-live-123)", "sk-live" },
        { R"({"token":"sk-live-123" "x")", "sk-live" },
        { "sk-live-123", "sk-live" },
        { R"({"pin":1e4000123})", "4000123" }, // beyond a double: still a DecodingError
        { R"({"pin":-1e4000123})", "4000123" },
    };
    for (const auto& c : cases) {
        try {
            (void)JSONDecoder::parse(c.text);
            ADD_FAILURE() << c.text;
        } catch (const DecodingError& error) {
            // The kind is checked too, so that an overflowing number ends as the same
            // DecodingError as bad syntax and not as some other exception.
            EXPECT_EQ(error.errorCase(), DecodingError::Case::dataCorrupted) << c.text;
            EXPECT_EQ(error.description().find(c.quoted), std::string::npos) << error.description();
        }
    }
}

// The encoder writes records straight to text; the text must be exactly what writing their
// tree gives, in every layout and date form, for every kind of codec: field tables, raw-text
// enums, unions, hand-written coders and free JSON inside a record.
TEST(JSONCoding, TextWrittenDirectlyMatchesTheWrittenTree)
{
    const JSONDecoder decoder;
    const auto project = [&](const char* text) { return decoder.decode<Project>(std::string_view(text)); };
    // Gathers values that are awkward to write: quotes, slashes, a control character, non-ASCII
    // text, the smallest 64-bit integer, an empty map key, and nested empty containers, which the
    // pretty layout must treat like the tree writer does.
    const Project full = project(R"({"id":"p/1 \"quoted\" h\u00e9\u0001","kind":"game_app","summary":"s","tags":["b","a",""],)"
                                 R"("stars":-9223372036854775808,"created_at":10.25,"icon":"AQID","owner_id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F",)"
                                 R"("counts":{"b":2,"a":1,"":0,"\u00e9":3,"B":4},"extra":{"z":[1,null,{}],"a":"x/y","m":{"b":[],"a":-0.5}},)"
                                 R"("owner":{"login":"mona"},"note":"n"})");
    const Project sparse = project(R"({"id":"p2","kind":"app","stars":0})");
    Project broken = sparse;
    // The text holds malformed UTF-8 in two places: a two-byte sequence whose second byte is "(",
    // and a four-byte sequence cut off at the end. Both ways of writing must treat them alike.
    broken.id = "bad \xC3( utf8 \xF0\x9F";
    // An empty string is still a present value, unlike the missing summary in sparse.
    broken.summary = "";
    broken.createdAt = Date { -0.0 };
    broken.extra = JSON::object();
    broken.tags.clear();

    // The reference result: build the whole tree first, then write it with the encoder's own
    // layout flags. It shows that the two ways agree, not that either text is right; exact texts
    // are checked in the tests above.
    const auto written = [](const JSONEncoder& encoder, const auto& value) {
        return writeJSON(encoder.encodeToJSON(value), encoder.outputFormatting);
    };
    using F = JSONOutputFormatting;
    const F layouts[] = { F::none, F::prettyPrinted, F::sortedKeys, F::prettyPrinted | F::sortedKeys,
        F::prettyPrinted | F::sortedKeys | F::withoutEscapingSlashes, F::withoutEscapingSlashes };
    // The custom strategy turns a date into an array, so a date may also be a nested value that
    // needs its own lines and indentation.
    const std::pair<const char*, DateEncodingStrategy> dateForms[] = {
        { "seconds", DateEncodingStrategy::secondsSinceReferenceDate() },
        { "ISO", DateEncodingStrategy::iso8601() },
        { "ISO with fraction", DateEncodingStrategy::iso8601(Date::FractionalSeconds::With) },
        { "custom", DateEncodingStrategy::custom([](Date date, const Encoding&) { return JSON::array({ date.secondsSinceReferenceDate }); }) },
    };
    // Each layout is paired with each date form. The location text names both, since the flags
    // appear only as a number.
    for (const F layout : layouts) {
        for (const auto& [dateForm, strategy] : dateForms) {
            JSONEncoder encoder;
            encoder.outputFormatting = layout;
            encoder.dateEncodingStrategy = strategy;
            const std::string where = "layout " + std::to_string(static_cast<unsigned>(layout)) + ", dates " + dateForm;
            for (const Project& value : { full, sparse, broken })
                EXPECT_EQ(encoder.encode(value), written(encoder, value)) << where << ": " << value.id;
            const ProjectList list { { full, sparse, broken } };
            EXPECT_EQ(encoder.encode(list), written(encoder, list)) << where;
            EXPECT_EQ(encoder.encode(ProjectList {}), written(encoder, ProjectList {})) << where;
            const std::vector<Shape> shapes { Circle { 2 }, std::string("hi"), Nothing {} };
            EXPECT_EQ(encoder.encode(shapes), written(encoder, shapes)) << where;
            // The index is spelled out because TextBlock occurs twice in the variant; Circle
            // occurs once and converts by itself.
            const std::vector<Block> blocks { Block { std::in_place_index<1>, TextBlock { "b" } }, Block { Circle { 0.5 } } };
            EXPECT_EQ(encoder.encode(blocks), written(encoder, blocks)) << where;
            const Release release { { 2, 10 }, Data { 1, 2 }, Version { 1, 0 } };
            EXPECT_EQ(encoder.encode(release), written(encoder, release)) << where;
            // Puts the date strategy and an empty optional inside a map, where no field table
            // decides whether an empty value is left out.
            const std::map<std::string, std::optional<Date>> dates { { "b", Date { 1.5 } }, { "a", std::nullopt } };
            EXPECT_EQ(encoder.encode(dates), written(encoder, dates)) << where;
            // Enum keys have to be written as their raw texts. The numbers include a whole double,
            // a fraction without an exact binary form, and a very large exponent.
            const std::map<Kind, std::vector<double>> keyed { { Kind::game, { 7.0, 0.1, 1e100 } }, { Kind::app, {} } };
            EXPECT_EQ(encoder.encode(keyed), written(encoder, keyed)) << where;
            // This value does not fit a signed 64-bit integer, so it must stay unsigned on both
            // ways.
            const std::optional<std::uint64_t> unsignedValue = std::numeric_limits<std::uint64_t>::max();
            EXPECT_EQ(encoder.encode(unsignedValue), written(encoder, unsignedValue)) << where;
            EXPECT_EQ(encoder.encode(std::optional<Kind> {}), written(encoder, std::optional<Kind> {})) << where;
            EXPECT_EQ(encoder.encode(QUrl("https://example.com/a b?q=1")), written(encoder, QUrl("https://example.com/a b?q=1"))) << where;
        }
    }
}

// Documents assembled from several values are laid out as one.
TEST(JSONCoding, EncodesIntoAWriterAmongOtherValues)
{
    JSONEncoder encoder;
    encoder.outputFormatting = JSONOutputFormatting::prettyPrinted | JSONOutputFormatting::sortedKeys;
    const Owner owner { "mona" };
    // Writer and encoder get the same flags, because the tree used for comparison is written with
    // the encoder's.
    JSONStreamWriter out(encoder.outputFormatting);
    out.beginObject();
    out.key("a");
    // Writes the record as the value of the key just given. Indentation must continue from the
    // writer's current depth instead of starting again at zero.
    encoder.encode(owner, out);
    out.key("b");
    out.beginArray();
    encoder.encode(std::vector<Owner> { owner }, out);
    out.integer(2);
    out.endArray();
    out.endObject();
    JSON tree = JSON::object();
    tree["a"] = encoder.encodeToJSON(owner);
    // The outer array has two elements, the encoded list and the number 2, matching the array
    // opened on the writer above.
    tree["b"] = JSON::array({ encoder.encodeToJSON(std::vector<Owner> { owner }), 2 });
    // take() hands over the text and leaves the writer empty, so the comparison must come first;
    // the second call finds nothing.
    EXPECT_EQ(out.take(), writeJSON(tree, encoder.outputFormatting));
    EXPECT_EQ(out.take(), "");
}

TEST(JSONCoding, EncodingRefusesNumbersJSONCannotHold)
{
    // JSON has no notation for NaN or infinity. The refusal must hold in a list, even after a
    // valid element, and in a record's field.
    for (double number : { std::nan(""), -std::numeric_limits<double>::infinity() }) {
        EXPECT_THROW(JSONEncoder().encode(std::vector<double> { 1, number }), EncodingError);
        EXPECT_THROW(JSONEncoder().encode(Circle { number }), EncodingError);
    }
}

TEST(JSONCoding, ErrorTextsSayWhatAndWhere)
{
    try {
        (void)JSONDecoder().decode<ProjectList>(std::string_view(R"({"projects":[{"id":"a","kind":"app"}]})"));
        // Reached only if decoding succeeds, which would otherwise pass without a single check.
        FAIL();
    } catch (const DecodingError& error) {
        // description() is the technical text with kind, key and path; displayDescription() is a
        // general sentence that names neither key nor path.
        EXPECT_EQ(error.description(), "keyNotFound(\"stars\") at projects[0]: No value associated with key \"stars\".");
        EXPECT_EQ(error.displayDescription(), "The data couldn\u2019t be read because it is missing.");
        EXPECT_EQ(error.key().stringValue, "stars");
        // The path is "projects" followed by index 0, so its second element carries the position
        // in the list.
        EXPECT_EQ(error.codingPath()[1].intValue, 0);
    }
    const auto error = DecodingError::dataCorrupted({ {}, "Bad" });
    // An empty path is written as "root", so the text still says where the error was.
    EXPECT_EQ(error.description(), "dataCorrupted at root: Bad");
    EXPECT_EQ(error.displayDescription(), "The data couldn\u2019t be read because it isn\u2019t in the correct format.");
}

} // namespace
} // namespace vorlix
