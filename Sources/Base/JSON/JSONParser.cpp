#include "Base/JSON/JSONParser.h"

#include "Base/JSON/DecodingError.h"

#include <algorithm>
#include <numeric>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace vorlix {

namespace {

// Builds the tree from nlohmann's event parser. nlohmann's own builder inserts each member into
// an ordered object by scanning all the members before it (quadratic in the member count), and
// its depth callback copies every key; this one collects an object's members in a reusable
// buffer and settles repeated keys once, when the object closes.
template<class BasicJson>
class TreeBuilder {
public:
    using string_t = typename BasicJson::string_t;
    using object_t = typename BasicJson::object_t;
    using array_t = typename BasicJson::array_t;
    using Member = std::pair<string_t, BasicJson>;

    TreeBuilder(BasicJson& root, int maximumDepth) : m_root(root), m_maximumDepth(maximumDepth) { }

    // Set when parsing stopped early: the text to fail with.
    std::optional<std::string> failure;

    bool null() { return put(BasicJson(nullptr)); }
    bool boolean(bool value) { return put(BasicJson(value)); }
    bool number_integer(typename BasicJson::number_integer_t value) { return put(BasicJson(value)); }
    bool number_unsigned(typename BasicJson::number_unsigned_t value) { return put(BasicJson(value)); }
    bool number_float(typename BasicJson::number_float_t value, const string_t&) { return put(BasicJson(value)); }
    bool string(string_t& value) { return put(BasicJson(std::move(value))); }
    bool binary(typename BasicJson::binary_t& value) { return put(BasicJson::binary(std::move(value))); }

    bool start_object(std::size_t)
    {
        BasicJson* slot = nextSlot();
        if (!slot)
            return false;
        if (m_openObjects == m_memberBuffers.size())
            m_memberBuffers.emplace_back();
        m_open.push_back({ slot, true });
        ++m_openObjects;
        return true;
    }

    bool key(string_t& key)
    {
        currentMembers().emplace_back(std::move(key), BasicJson());
        return true;
    }

    bool end_object()
    {
        std::vector<Member>& members = currentMembers();
        keepLastOfRepeatedKeys(members);
        object_t object;
        if constexpr (requires { object.reserve(std::size_t {}); }) {
            object.reserve(members.size());
            for (Member& member : members)
                object.emplace_back(std::move(member.first), std::move(member.second));
        } else {
            for (Member& member : members)
                object.emplace(std::move(member.first), std::move(member.second));
        }
        members.clear(); // keeps its capacity for the next object at this level
        BasicJson& slot = *m_open.back().slot;
        slot = BasicJson::object();
        *slot.template get_ptr<object_t*>() = std::move(object);
        m_open.pop_back();
        --m_openObjects;
        return true;
    }

    bool start_array(std::size_t)
    {
        BasicJson* slot = nextSlot();
        if (!slot)
            return false;
        *slot = BasicJson::array();
        m_open.push_back({ slot, false });
        return true;
    }

    bool end_array()
    {
        m_open.pop_back();
        return true;
    }

    template<class Exception>
    bool parse_error(std::size_t, const std::string&, const Exception& error)
    {
        // Only the position: nlohmann's own message quotes the text it last read.
        if constexpr (std::is_same_v<Exception, nlohmann::detail::out_of_range>)
            failure = "The given data was not valid JSON. A number is out of range.";
        else if constexpr (std::is_same_v<Exception, nlohmann::detail::parse_error>)
            failure = "The given data was not valid JSON. Syntax error at byte " + std::to_string(error.byte) + ".";
        else
            failure = "The given data was not valid JSON.";
        return false;
    }

private:
    struct Open {
        BasicJson* slot; // where the container's value goes
        bool isObject;
    };

    std::vector<Member>& currentMembers() { return m_memberBuffers[m_openObjects - 1]; }

    // Where the next value goes: the root, a new array element or the last key's value.
    BasicJson* slotForValue()
    {
        if (m_open.empty())
            return &m_root;
        if (m_open.back().isObject)
            return &currentMembers().back().second;
        auto& array = *m_open.back().slot->template get_ptr<array_t*>();
        array.emplace_back();
        return &array.back();
    }

    BasicJson* nextSlot()
    {
        if (m_open.size() > std::size_t(m_maximumDepth)) {
            failure = "The given data was not valid JSON. Too many nested arrays or dictionaries.";
            return nullptr;
        }
        return slotForValue();
    }

    bool put(BasicJson&& value)
    {
        *slotForValue() = std::move(value);
        return true;
    }

    // A repeated key keeps the place of its first appearance and the value of its last, as
    // nlohmann's own parse has always left it.
    static void keepLastOfRepeatedKeys(std::vector<Member>& members)
    {
        const std::size_t count = members.size();
        if (count < 2)
            return;
        std::vector<bool> dropped;
        const auto drop = [&](std::size_t kept, std::size_t later) {
            if (dropped.empty())
                dropped.assign(count, false);
            members[kept].second = std::move(members[later].second);
            dropped[later] = true;
        };
        if (count <= 16) {
            for (std::size_t later = 1; later < count; ++later) {
                for (std::size_t kept = 0; kept < later; ++kept) {
                    if ((dropped.empty() || !dropped[kept]) && members[kept].first == members[later].first) {
                        drop(kept, later);
                        break;
                    }
                }
            }
        } else {
            std::vector<std::uint32_t> order(count);
            std::iota(order.begin(), order.end(), 0u);
            std::stable_sort(
                order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return members[a].first < members[b].first; });
            // Within a run of equal keys the indices ascend: the first keeps its place, each
            // later one hands over its value in document order, so the last value wins.
            for (std::size_t first = 0, next = 1; first < count; first = next++) {
                for (; next < count && members[order[next]].first == members[order[first]].first; ++next)
                    drop(order[first], order[next]);
            }
        }
        if (dropped.empty())
            return;
        std::size_t out = 0;
        for (std::size_t i = 0; i < count; ++i) {
            if (!dropped[i]) {
                if (out != i)
                    members[out] = std::move(members[i]);
                ++out;
            }
        }
        members.resize(out);
    }

    BasicJson& m_root;
    int m_maximumDepth;
    std::vector<Open> m_open;
    // One buffer per object nesting level, reused by every object at that level.
    std::vector<std::vector<Member>> m_memberBuffers;
    std::size_t m_openObjects = 0;
};

} // namespace

template<class BasicJson>
BasicJson parseJSONText(std::string_view text, int maximumDepth)
{
    BasicJson root;
    TreeBuilder<BasicJson> builder(root, maximumDepth);
    const char* begin = text.data();
    if (!BasicJson::sax_parse(begin, begin + text.size(), &builder) || builder.failure)
        throw DecodingError::dataCorrupted({ {}, builder.failure.value_or("The given data was not valid JSON.") });
    return root;
}

template JSON parseJSONText<JSON>(std::string_view, int);
template nlohmann::json parseJSONText<nlohmann::json>(std::string_view, int);

} // namespace vorlix
