/*
 * Reduces the JSON of a colour set to one short text, a system colour's name or a "#" value.
 * accentColorText has ColorSet::decode turn the bytes into typed optionals, looks at the first
 * entry and prefers a system colour reference over explicit components, which hexColorComponent
 * converts one by one. A type mismatch found while decoding is thrown as Invalid and stops at
 * decode, so callers only meet an empty optional. Nothing is kept between calls.
 */
#include "AppServer/Projects/AccentColor.h"

#include "Base/JSON/JSONCodec.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <vector>

namespace vorlix {

namespace {

// The part of a colour set the server reads. Decoding is as strict as a typed decoder: a key
// present with the wrong type fails the whole file, a missing or null optional key does not.
struct ColorSet {
    // The components stay as the text the file holds. Whether they are usable numbers is settled
    // later by hexColorComponent, so an entry with a system reference still gives its name when
    // its components are strings that do not convert.
    struct Components {
        std::string red;
        std::string green;
        std::string blue;
    };
    struct ColorValue {
        std::optional<std::string> platform;
        std::optional<std::string> reference;
        std::optional<Components> components;
    };
    struct Entry {
        std::optional<ColorValue> color;
    };
    std::optional<std::vector<Entry>> colors;

    // Thrown from any depth of the decoding to give up the whole file at once; decode catches it.
    struct Invalid { };

    // Gives null for a key that is absent or null, and throws when the value asked is not an
    // object at all. The pointer leads into `object`, so it holds only as long as the parsed
    // document does.
    static const JSON* optionalMember(const JSON& object, std::string_view key)
    {
        if (!object.is_object())
            throw Invalid {};
        const auto found = object.find(key);
        return found == object.end() || found->is_null() ? nullptr : &*found;
    }
    static std::optional<std::string> optionalString(const JSON& object, std::string_view key)
    {
        const JSON* value = optionalMember(object, key);
        if (!value)
            return std::nullopt;
        if (!value->is_string())
            throw Invalid {};
        return value->get<std::string>();
    }
    // A null counts as missing here, so "green": null fails the file just as leaving out "green"
    // does.
    static std::string requiredString(const JSON& object, std::string_view key)
    {
        auto value = optionalString(object, key);
        if (!value)
            throw Invalid {};
        return std::move(*value);
    }

    // Every entry is decoded, not just the first one that accentColorText uses: a wrong type in
    // the third entry rejects the file too. Keys not asked for are ignored.
    static std::optional<ColorSet> decode(const Data& data)
    {
        try {
            const JSON root = JSONDecoder::parse(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
            ColorSet set;
            if (const JSON* colors = optionalMember(root, "colors")) {
                if (!colors->is_array())
                    throw Invalid {};
                // Created before the loop so that "colors": [] becomes an empty list, while a
                // missing key leaves no list.
                set.colors.emplace();
                for (const auto& item : *colors)
                    set.colors->push_back(decodeEntry(item));
            }
            return set;
        } catch (const Invalid&) {
            return std::nullopt;
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }

    static Entry decodeEntry(const JSON& item)
    {
        Entry entry;
        if (const JSON* color = optionalMember(item, "color")) {
            ColorValue value;
            value.platform = optionalString(*color, "platform");
            value.reference = optionalString(*color, "reference");
            if (const JSON* components = optionalMember(*color, "components"))
                value.components = Components { requiredString(*components, "red"), requiredString(*components, "green"),
                    requiredString(*components, "blue") };
            entry.color = std::move(value);
        }
        return entry;
    }
};

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

} // namespace

// The "0x" prefix alone decides between the two readings: with it the digits are taken as a whole
// number, without it the text is a fraction of 255.
std::optional<std::string> hexColorComponent(std::string_view text)
{
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);

    // from_chars does not accept a "0x" prefix even in base 16, so it is cut off first. "0x7"
    // gives "07" through the padding; "0x" with no digit after it and a number beyond 64 bits give
    // none.
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        const std::string_view digits = text.substr(2);
        std::uint64_t value = 0;
        // Reads the leading digits; whatever follows them is left alone.
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
        if (error != std::errc {} || end == digits.data())
            return std::nullopt;
        return fmt::format("{:02X}", value);
    }

    std::string_view number = text;
    // A plain number may carry a sign; from_chars takes only "-".
    if (!number.empty() && number.front() == '+')
        number.remove_prefix(1);
    // from_chars would not skip leading white space, so a line feed, which the trimming above
    // leaves in place, ends here. The cast is needed because std::isspace is undefined for a
    // negative char.
    if (number.empty() || number.front() == '+' || std::isspace(static_cast<unsigned char>(number.front())))
        return std::nullopt;
    double value = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    // The whole text must be used up, unlike in the hexadecimal case: "0.5f" gives none. "nan"
    // parses as a number and has to be refused here, since clamp would let it through and its
    // conversion to int is undefined.
    if (error != std::errc {} || end != number.data() + number.size() || std::isnan(value))
        return std::nullopt;
    // "0.478" becomes 121.89, rounds to 122 and prints as "7A"; "-0.2" ends at "00" and "1.5" at
    // "FF". Clamping comes before the conversion to int, so huge values and "inf" cannot overflow
    // it.
    const double scaled = std::clamp(std::round(value * 255.0), 0.0, 255.0);
    return fmt::format("{:02X}", static_cast<int>(scaled));
}

std::optional<std::string> accentColorText(const Data& colorSetData)
{
    const auto set = ColorSet::decode(colorSetData);
    if (!set || !set->colors || set->colors->empty())
        return std::nullopt;
    const auto& color = set->colors->front().color;
    if (!color)
        return std::nullopt;

    constexpr std::string_view prefix = "system";
    constexpr std::string_view suffix = "Color";
    // The length test ensures that the middle part's length, computed below by subtraction, cannot
    // drop under zero. A reference of another form is passed over and the components are tried
    // instead.
    if (const auto& reference = color->reference;
        reference && reference->size() >= prefix.size() + suffix.size() && reference->starts_with(prefix) && reference->ends_with(suffix)) {
        // For "systemBlueColor" this takes 15 - 6 - 5 = 4 characters, "Blue". "systemColor" leaves
        // an empty name and gives none, without falling back to the components.
        std::string name = reference->substr(prefix.size(), reference->size() - prefix.size() - suffix.size());
        if (name.empty())
            return std::nullopt;
        // Only the first letter changes, so "systemGroupedBackgroundColor" gives
        // "groupedBackground".
        name.front() = static_cast<char>(std::tolower(static_cast<unsigned char>(name.front())));
        return name;
    }

    if (!color->components)
        return std::nullopt;
    const auto red = hexColorComponent(color->components->red);
    const auto green = hexColorComponent(color->components->green);
    const auto blue = hexColorComponent(color->components->blue);
    // One component that does not convert drops the whole colour; no partial value is built.
    if (!red || !green || !blue)
        return std::nullopt;
    return "#" + *red + *green + *blue;
}

} // namespace vorlix
