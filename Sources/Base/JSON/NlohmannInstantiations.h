#pragma once

// nlohmann's JSON types are templates defined wholly in its header, so every file that makes,
// copies, compares, parses or writes a value compiles and emits its own copy of the same large
// classes (the value type, its object and array types, the lexer, the parser and the writer).
// These declarations say they are compiled once, in Base (NlohmannInstantiations.cpp). They sit
// in the precompiled header as well as here, so a file sees them before its first use either way.
// An optimising build still reads the bodies to inline them; what is spared is the copies.
//
// Parsing goes through the input adapter nlohmann picks for the argument: text given as
// std::string_view, a character array or pointers reads through const char*, a std::string
// through its own iterator; both have their parser here. Value iterators (detail::iter_impl)
// are left to each file: its const and non-const forms cannot be instantiated as a whole.

#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#define VORLIX_NLOHMANN_INSTANTIATIONS(prefix)                                                                             \
    prefix class nlohmann::basic_json<nlohmann::ordered_map>;                                                              \
    prefix class nlohmann::basic_json<>;                                                                                   \
    prefix class std::vector<nlohmann::ordered_json>;                                                                      \
    prefix class std::vector<nlohmann::json>;                                                                              \
    prefix struct nlohmann::ordered_map<std::string, nlohmann::ordered_json, std::less<>,                                  \
        std::allocator<std::pair<const std::string, nlohmann::ordered_json>>>;                                             \
    prefix class std::map<std::string, nlohmann::json, std::less<>>;                                                       \
    prefix class nlohmann::detail::serializer<nlohmann::ordered_json>;                                                     \
    prefix class nlohmann::detail::serializer<nlohmann::json>;                                                             \
    prefix class nlohmann::detail::json_sax_dom_parser<nlohmann::ordered_json>;                                            \
    prefix class nlohmann::detail::json_sax_dom_parser<nlohmann::json>;                                                    \
    prefix class nlohmann::detail::json_sax_dom_callback_parser<nlohmann::ordered_json>;                                   \
    prefix class nlohmann::detail::json_sax_dom_callback_parser<nlohmann::json>;                                           \
    VORLIX_NLOHMANN_READER_INSTANTIATIONS(prefix, nlohmann::ordered_json, const char*)                                     \
    VORLIX_NLOHMANN_READER_INSTANTIATIONS(prefix, nlohmann::ordered_json, std::string::const_iterator)                     \
    VORLIX_NLOHMANN_READER_INSTANTIATIONS(prefix, nlohmann::json, const char*)                                             \
    VORLIX_NLOHMANN_READER_INSTANTIATIONS(prefix, nlohmann::json, std::string::const_iterator)

#define VORLIX_NLOHMANN_READER_INSTANTIATIONS(prefix, Json, Iterator)                                                      \
    prefix class nlohmann::detail::lexer<Json, nlohmann::detail::iterator_input_adapter<Iterator>>;                        \
    prefix class nlohmann::detail::parser<Json, nlohmann::detail::iterator_input_adapter<Iterator>>;

VORLIX_NLOHMANN_INSTANTIATIONS(extern template)
