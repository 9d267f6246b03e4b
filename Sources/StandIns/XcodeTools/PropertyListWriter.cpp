/*
 * Renders a JSON value as property list XML by walking it recursively and appending to a single
 * string, each level indented one tab further. The binary form is made from that XML, so a change
 * to how a type is written reaches both forms.
 */
#include "StandIns/XcodeTools/PropertyListWriter.h"

#include "Foundation/PropertyList/PropertyList.h"

namespace vorlix {

namespace {

// Goes one character at a time, so the ampersand of an entity just added is not escaped again.
// Quotes stay as they are, since the text stands between tags and not in an attribute.
std::string escaped(const std::string& text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out += c;
        }
    }
    return out;
}

void write(const JSON& value, std::string& out, const std::string& indent)
{
    if (value.is_object()) {
        out += indent + "<dict>\n";
        for (const auto& [key, item] : value.items()) {
            out += indent + "\t<key>" + escaped(key) + "</key>\n";
            write(item, out, indent + "\t");
        }
        out += indent + "</dict>\n";
    } else if (value.is_array()) {
        out += indent + "<array>\n";
        for (const auto& item : value)
            write(item, out, indent + "\t");
        out += indent + "</array>\n";
    } else if (value.is_boolean()) {
        out += indent + (value.get<bool>() ? "<true/>\n" : "<false/>\n");
    } else if (value.is_number_integer()) {
        // Tested before the general number case, which is also true for integers: 3 is an integer
        // here, while 3.0 goes on to become a real.
        out += indent + "<integer>" + value.dump() + "</integer>\n";
    } else if (value.is_number()) {
        out += indent + "<real>" + value.dump() + "</real>\n";
    } else {
        // Null also ends up here and is written as the string "null".
        out += indent + "<string>" + escaped(value.is_string() ? value.get<std::string>() : value.dump()) + "</string>\n";
    }
}

} // namespace

std::string propertyListXML(const JSON& value)
{
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                      "<plist version=\"1.0\">\n";
    write(value, out, "");
    out += "</plist>\n";
    return out;
}

Data binaryPropertyList(const JSON& value)
{
    return binaryPropertyListFromXML(dataFromString(propertyListXML(value)));
}

} // namespace vorlix
