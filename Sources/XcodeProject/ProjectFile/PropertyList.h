#pragma once

#include "Base/Core/Data.h"

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace vorlix {

// A value of an OpenStep property list: text, bytes, an array or a dictionary. Dictionaries
// keep their keys in file order, which is what a faithful rewrite needs.
class PropertyList {
public:
    using Array = std::vector<PropertyList>;
    using Entry = std::pair<std::string, PropertyList>;
    using Dictionary = std::vector<Entry>;

    PropertyList() : m_value(std::string()) { }
    PropertyList(std::string text) : m_value(std::move(text)) { }
    PropertyList(const char* text) : m_value(std::string(text)) { }
    PropertyList(Data data) : m_value(std::move(data)) { }
    PropertyList(Array array) : m_value(std::move(array)) { }
    PropertyList(Dictionary dictionary) : m_value(std::move(dictionary)) { }

    bool isText() const { return std::holds_alternative<std::string>(m_value); }
    bool isData() const { return std::holds_alternative<Data>(m_value); }
    bool isArray() const { return std::holds_alternative<Array>(m_value); }
    bool isDictionary() const { return std::holds_alternative<Dictionary>(m_value); }

    // Null when the value is of another kind.
    const std::string* text() const { return std::get_if<std::string>(&m_value); }
    const Data* data() const { return std::get_if<Data>(&m_value); }
    const Array* array() const { return std::get_if<Array>(&m_value); }
    const Dictionary* dictionary() const { return std::get_if<Dictionary>(&m_value); }
    Array* array() { return std::get_if<Array>(&m_value); }
    Dictionary* dictionary() { return std::get_if<Dictionary>(&m_value); }

    // The entry under `key` of a dictionary; null when absent or not a dictionary.
    const PropertyList* find(std::string_view key) const;
    // Text under `key`, or null.
    const std::string* textAt(std::string_view key) const;

    bool operator==(const PropertyList&) const = default;

private:
    std::variant<std::string, Data, Array, Dictionary> m_value;
};

// OpenStep ("old-style ASCII") property lists, as project.pbxproj is written.
namespace OpenStepPropertyList {

// Parses `text`; throws XcodeProjectFileError (syntax with line and column, tooDeep, tooLarge)
// naming `source` in its message. A leading "// !$*UTF8*$!" line is a comment like any other.
PropertyList parse(std::string_view text, const std::filesystem::path& source = {});

// Reads and parses a file, refusing one over the reader's size limit before reading it.
PropertyList read(const std::filesystem::path& path);

// Whether `text` may stand unquoted, by the rules Xcode writes with.
bool needsQuotes(std::string_view text);
// `text` as Xcode writes a string: bare when it may be, else quoted with escapes.
std::string quoted(std::string_view text);

// A generic rendering: nested dictionaries and arrays on their own lines, tab indented.
std::string write(const PropertyList& value);

} // namespace OpenStepPropertyList

} // namespace vorlix
