/*
 * Builds a libplist node tree from the JSON value by recursion, has the library print it as XML,
 * and copies the result into a string. One owner at the root frees the whole tree.
 */
#include "XcodeProject/Generator/XMLPropertyList.h"

#include <plist/plist.h>

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace vorlix {

namespace {

struct PlistDeleter {
    void operator()(plist_t node) const { plist_free(node); }
};
using PlistNode = std::unique_ptr<std::remove_pointer_t<plist_t>, PlistDeleter>;

plist_t plistNode(const JSON& value)
{
    if (value.is_object()) {
        plist_t dict = plist_new_dict();
        // The container takes over the child node it is given, so only the root needs freeing.
        for (const auto& [key, member] : value.items())
            plist_dict_set_item(dict, key.c_str(), plistNode(member));
        return dict;
    }
    if (value.is_array()) {
        plist_t array = plist_new_array();
        for (const auto& element : value)
            plist_array_append_item(array, plistNode(element));
        return array;
    }
    if (value.is_boolean())
        return plist_new_bool(value.get<bool>() ? 1 : 0);
    // Unsigned is asked first because the integer test is true for unsigned numbers as well;
    // 18446744073709551615 would not fit the signed read below.
    if (value.is_number_unsigned())
        return plist_new_uint(value.get<std::uint64_t>());
    if (value.is_number_integer())
        return plist_new_uint(static_cast<std::uint64_t>(value.get<std::int64_t>()));
    if (value.is_number_float())
        return plist_new_real(value.get<double>());
    if (value.is_string())
        return plist_new_string(value.get<std::string>().c_str());
    return plist_new_string("");
}

} // namespace

std::string xmlPropertyList(const JSON& value)
{
    PlistNode root(plistNode(value));
    char* xml = nullptr;
    std::uint32_t length = 0;
    plist_to_xml(root.get(), &xml, &length);
    std::string text(xml ? xml : "", length);
    std::free(xml);
    return text;
}

} // namespace vorlix
