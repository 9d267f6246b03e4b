#pragma once

#include "Base/JSON/JSONWriter.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vorlix {

// Writes JSON text value by value into one growing buffer, laid out exactly as writeJSON lays
// out the same values held in a tree. Encoding a large record straight through this writer
// skips building that tree, which costs several times what writing the text does.
//
// The caller says what comes next; the writer puts in the separators, line breaks and
// indentation. Inside an object every value is preceded by key(). Members are written in the
// order they are given: a caller whose formatting sorts keys (sortsKeys()) gives them sorted by
// their UTF-8 bytes. Whole trees given to value() are laid out by the writer itself, sorted as
// the formatting asks.
class JSONStreamWriter {
public:
    explicit JSONStreamWriter(JSONOutputFormatting formatting = JSONOutputFormatting::none);

    bool sortsKeys() const { return m_sorted; }

    void beginObject();
    void endObject();
    void beginArray();
    void endArray();
    void key(std::string_view name);

    void null();
    void boolean(bool value);
    void integer(std::int64_t value);
    void unsignedInteger(std::uint64_t value);
    // Throws EncodingError for a non-finite number.
    void number(double value);
    void string(std::string_view text);
    // A whole tree.
    void value(const JSON& value);

    // The text written so far; the writer is empty afterwards.
    std::string take();

private:
    struct Level {
        bool isEmpty = true;
    };

    // Separator and line break before a value (or key) inside a container; nothing after a key.
    void beforeValue();
    void newline(std::size_t depth);
    void writeString(std::string_view text);

    bool m_pretty;
    bool m_sorted;
    bool m_escapeSlashes;
    bool m_afterKey = false;
    std::vector<Level> m_levels;
    std::string m_out;
};

} // namespace vorlix
