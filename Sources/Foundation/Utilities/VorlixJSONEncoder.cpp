/*
 * Writes JSON with sorted keys, two-space indentation and a final line feed. It takes the compact
 * text from writeJSON and lays it out again in one pass, tracking nesting depth and whether it is
 * inside a string. {"a":[1]} becomes five lines, with 1 indented by four spaces.
 */
#include "Foundation/Utilities/VorlixJSONEncoder.h"

#include "Base/JSON/JSONWriter.h"

namespace vorlix {

std::string VorlixJSONEncoder::encode(const JSON& dictionary)
{
    const std::string compact = writeJSON(dictionary, JSONOutputFormatting::sortedKeys);

    std::string out;
    out.reserve(compact.size() * 2);
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    const auto newline = [&](int level) {
        out += '\n';
        out.append(static_cast<std::size_t>(2 * std::max(level, 0)), ' ');
    };
    for (std::size_t i = 0; i < compact.size(); ++i) {
        const char c = compact[i];
        // Text inside a string is copied untouched, so its commas, colons and brackets cause no
        // line breaks.
        if (inString) {
            out += c;
            // The character after a backslash is never examined, so \" does not end the string and
            // the second backslash of a pair escapes nothing.
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        switch (c) {
        case '"':
            out += c;
            inString = true;
            break;
        case ',':
            out += ',';
            newline(depth);
            break;
        case ':': out += ": "; break;
        case '[':
        case '{': {
            const char closing = c == '[' ? ']' : '}';
            // An empty array or object stays on one line; its closing bracket is consumed here, so
            // depth does not change.
            if (i + 1 < compact.size() && compact[i + 1] == closing) {
                out += c;
                out += closing;
                ++i;
                break;
            }
            out += c;
            ++depth;
            newline(depth);
            break;
        }
        case ']':
        case '}':
            newline(depth - 1);
            out += c;
            --depth;
            break;
        default: out += c;
        }
    }
    out += '\n';
    return out;
}

} // namespace vorlix
