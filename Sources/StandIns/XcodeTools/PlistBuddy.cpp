#include "StandIns/XcodeTools/PlistBuddy.h"

#include "Base/Files/AtomicFile.h"

#include <plist/plist.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>

namespace vorlix {

namespace {

namespace fs = std::filesystem;

constexpr int failureStatus = 1;
// Larger property lists are not what a project holds; refusing them keeps a stray file from
// being read whole.
constexpr std::uintmax_t maximumFileSize = 64 * 1024 * 1024;

struct PlistDeleter {
    void operator()(plist_t node) const { plist_free(node); }
};
using Plist = std::unique_ptr<void, PlistDeleter>;

void printLine(std::FILE* stream, const std::string& text)
{
    const auto line = text + "\n";
    std::fwrite(line.data(), 1, line.size(), stream);
}

std::vector<std::string> entryComponents(std::string_view entry)
{
    std::vector<std::string> components;
    std::size_t start = 0;
    while (start <= entry.size()) {
        const auto colon = entry.find(':', start);
        const auto end = colon == std::string_view::npos ? entry.size() : colon;
        if (end > start)
            components.emplace_back(entry.substr(start, end - start));
        if (colon == std::string_view::npos)
            break;
        start = colon + 1;
    }
    return components;
}

std::optional<std::uint32_t> arrayIndex(const std::string& component)
{
    if (component.empty() || component.find_first_not_of("0123456789") != std::string::npos || component.size() > 9)
        return std::nullopt;
    return static_cast<std::uint32_t>(std::stoul(component));
}

plist_t child(plist_t container, const std::string& component)
{
    if (!container)
        return nullptr;
    switch (plist_get_node_type(container)) {
    case PLIST_DICT:
        return plist_dict_get_item(container, component.c_str());
    case PLIST_ARRAY:
        if (const auto index = arrayIndex(component); index && *index < plist_array_get_size(container))
            return plist_array_get_item(container, *index);
        return nullptr;
    default:
        return nullptr;
    }
}

plist_t lookup(plist_t root, const std::vector<std::string>& components, std::size_t count)
{
    plist_t node = root;
    for (std::size_t i = 0; i < count && node; ++i)
        node = child(node, components[i]);
    return node;
}

std::optional<bool> boolValue(const std::string& text)
{
    if (text == "true" || text == "YES" || text == "yes" || text == "1")
        return true;
    if (text == "false" || text == "NO" || text == "no" || text == "0")
        return false;
    return std::nullopt;
}

// A new node of the named type holding the text; none for a type the tool does not know or a
// value the type cannot take.
plist_t makeNode(const std::string& type, const std::string& value)
{
    if (type == "string")
        return plist_new_string(value.c_str());
    if (type == "dict")
        return plist_new_dict();
    if (type == "array")
        return plist_new_array();
    if (type == "data")
        return plist_new_data(value.data(), value.size());
    if (type == "bool") {
        // The platform's tool takes anything that is not a yes as false.
        return plist_new_bool(boolValue(value).value_or(false));
    }
    if (type == "integer") {
        errno = 0;
        char* end = nullptr;
        const long long number = std::strtoll(value.c_str(), &end, 10);
        if (errno || end == value.c_str())
            return plist_new_uint(0);
        return plist_new_uint(static_cast<std::uint64_t>(number));
    }
    if (type == "real")
        return plist_new_real(std::strtod(value.c_str(), nullptr));
    return nullptr;
}

void printNode(plist_t node, std::string& out, int depth)
{
    const std::string indent(static_cast<std::size_t>(depth) * 4, ' ');
    switch (plist_get_node_type(node)) {
    case PLIST_DICT: {
        out += "Dict {\n";
        plist_dict_iter iterator = nullptr;
        plist_dict_new_iter(node, &iterator);
        for (;;) {
            char* key = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(node, iterator, &key, &value);
            if (!value) {
                std::free(key);
                break;
            }
            out += indent + "    " + key + " = ";
            std::free(key);
            printNode(value, out, depth + 1);
            out += "\n";
        }
        std::free(iterator);
        out += indent + "}";
        break;
    }
    case PLIST_ARRAY:
        out += "Array {\n";
        for (std::uint32_t i = 0; i < plist_array_get_size(node); ++i) {
            out += indent + "    ";
            printNode(plist_array_get_item(node, i), out, depth + 1);
            out += "\n";
        }
        out += indent + "}";
        break;
    case PLIST_STRING:
    case PLIST_KEY: {
        char* text = nullptr;
        plist_get_string_val(node, &text);
        out += text ? text : "";
        std::free(text);
        break;
    }
    case PLIST_BOOLEAN: {
        std::uint8_t value = 0;
        plist_get_bool_val(node, &value);
        out += value ? "true" : "false";
        break;
    }
    case PLIST_UINT: {
        std::uint64_t value = 0;
        plist_get_uint_val(node, &value);
        out += std::to_string(static_cast<std::int64_t>(value));
        break;
    }
    case PLIST_REAL: {
        double value = 0;
        plist_get_real_val(node, &value);
        char text[64];
        std::snprintf(text, sizeof text, "%f", value);
        out += text;
        break;
    }
    case PLIST_DATA: {
        char* bytes = nullptr;
        std::uint64_t length = 0;
        plist_get_data_val(node, &bytes, &length);
        out.append(bytes ? bytes : "", static_cast<std::size_t>(length));
        std::free(bytes);
        break;
    }
    default:
        break;
    }
}

struct Document {
    Plist root;
    bool binary = false;
    bool changed = false;
};

std::string quoted(const std::string& entry)
{
    return "\"" + entry + "\"";
}

// Runs one command on the document; false when the tool refuses it (already reported).
bool run(const std::string& command, Document& document)
{
    const auto space = command.find(' ');
    const auto verb = command.substr(0, space);
    const auto rest = space == std::string::npos ? std::string() : command.substr(space + 1);
    const auto entryEnd = rest.find(' ');
    const auto entry = rest.substr(0, entryEnd);
    const auto argument = entryEnd == std::string::npos ? std::string() : rest.substr(entryEnd + 1);
    const auto components = entryComponents(entry);
    const auto doesNotExist = [&] {
        printLine(stderr, verb + ": Entry, " + quoted(entry) + ", Does Not Exist");
        return false;
    };
    plist_t root = document.root.get();

    if (verb == "Print") {
        const plist_t node = lookup(root, components, components.size());
        if (!node)
            return doesNotExist();
        std::string out;
        printNode(node, out, 0);
        printLine(stdout, out);
        return true;
    }
    if (verb == "Delete") {
        if (components.empty())
            return doesNotExist();
        const plist_t parent = lookup(root, components, components.size() - 1);
        if (!child(parent, components.back()))
            return doesNotExist();
        if (plist_get_node_type(parent) == PLIST_DICT)
            plist_dict_remove_item(parent, components.back().c_str());
        else
            plist_array_remove_item(parent, *arrayIndex(components.back()));
        document.changed = true;
        return true;
    }
    if (verb == "Set") {
        plist_t node = components.empty() ? nullptr : lookup(root, components, components.size());
        if (!node)
            return doesNotExist();
        switch (plist_get_node_type(node)) {
        case PLIST_DICT:
        case PLIST_ARRAY:
            printLine(stderr, "Set: Cannot Perform Set On Containers");
            return false;
        case PLIST_STRING:
            plist_set_string_val(node, argument.c_str());
            break;
        case PLIST_BOOLEAN:
            plist_set_bool_val(node, boolValue(argument).value_or(false));
            break;
        case PLIST_UINT:
            plist_set_uint_val(node, static_cast<std::uint64_t>(std::strtoll(argument.c_str(), nullptr, 10)));
            break;
        case PLIST_REAL:
            plist_set_real_val(node, std::strtod(argument.c_str(), nullptr));
            break;
        case PLIST_DATA:
            plist_set_data_val(node, argument.data(), argument.size());
            break;
        default:
            printLine(stderr, "Set: Unsupported Entry Type");
            return false;
        }
        document.changed = true;
        return true;
    }
    if (verb == "Add") {
        if (components.empty()) {
            printLine(stderr, "Add: Entry Name Required");
            return false;
        }
        const auto typeEnd = argument.find(' ');
        const auto type = argument.substr(0, typeEnd);
        const auto value = typeEnd == std::string::npos ? std::string() : argument.substr(typeEnd + 1);
        const plist_t parent = lookup(root, components, components.size() - 1);
        if (!parent || (plist_get_node_type(parent) != PLIST_DICT && plist_get_node_type(parent) != PLIST_ARRAY))
            return doesNotExist();
        const auto& name = components.back();
        if (plist_get_node_type(parent) == PLIST_DICT && plist_dict_get_item(parent, name.c_str())) {
            printLine(stderr, "Add: " + quoted(entry) + " Entry Already Exists");
            return false;
        }
        Plist node(makeNode(type, value));
        if (!node) {
            printLine(stderr, "Unrecognized Type: " + type);
            return false;
        }
        if (plist_get_node_type(parent) == PLIST_DICT) {
            plist_dict_set_item(parent, name.c_str(), node.release());
        } else {
            const auto index = arrayIndex(name);
            if (!index || *index > plist_array_get_size(parent))
                return doesNotExist();
            if (*index == plist_array_get_size(parent))
                plist_array_append_item(parent, node.release());
            else
                plist_array_insert_item(parent, node.release(), *index);
        }
        document.changed = true;
        return true;
    }
    printLine(stderr, "Unrecognized Command");
    return false;
}

int usage()
{
    printLine(stderr, "Usage: PlistBuddy [-cxh] <file.plist>\n    -c \"<command>\" execute command, otherwise run in interactive mode");
    return failureStatus;
}

} // namespace

int plistBuddy(const std::vector<std::string>& arguments)
{
    std::vector<std::string> commands;
    std::optional<fs::path> file;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const auto& argument = arguments[i];
        if (argument == "-c" && i + 1 < arguments.size())
            commands.push_back(arguments[++i]);
        else if (argument == "-x")
            continue;
        else if (!argument.starts_with("-") && !file)
            file = argument;
        else
            return usage();
    }
    // Without a command the platform's tool reads commands interactively; nothing here asks for that.
    if (!file || commands.empty())
        return usage();

    Document document;
    std::error_code error;
    const auto size = fs::file_size(*file, error);
    if (error && !fs::exists(*file)) {
        printLine(stdout, "File Doesn't Exist, Will Create: " + file->string());
        document.root.reset(plist_new_dict());
    } else {
        if (error || size > maximumFileSize)
            return printLine(stderr, "Error Reading File: " + file->string()), failureStatus;
        std::ifstream in(*file, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (!in.eof() && in.fail())
            return printLine(stderr, "Error Reading File: " + file->string()), failureStatus;
        plist_t parsed = nullptr;
        if (!bytes.empty())
            plist_from_memory(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &parsed);
        if (!parsed)
            return printLine(stderr, "Error Reading File: " + file->string()), failureStatus;
        document.root.reset(parsed);
        document.binary = plist_is_binary(bytes.data(), static_cast<std::uint32_t>(bytes.size())) != 0;
    }

    int status = 0;
    for (const auto& command : commands)
        if (!run(command, document))
            status = failureStatus;

    if (document.changed) {
        char* out = nullptr;
        std::uint32_t length = 0;
        if (document.binary)
            plist_to_bin(document.root.get(), &out, &length);
        else
            plist_to_xml(document.root.get(), &out, &length);
        const std::string bytes(out ? out : "", length);
        std::free(out);
        try {
            AtomicFile::write(*file, bytes);
        } catch (const std::exception&) {
            printLine(stderr, "Error Writing File: " + file->string());
            return failureStatus;
        }
    }
    return status;
}

} // namespace vorlix
