#pragma once

#include "Base/Core/Error.h"

#include <cstddef>
#include <filesystem>
#include <string>

namespace vorlix {

// The one failure of the Xcode project file reader: a project, scheme, workspace or
// configuration file that cannot be read as what it claims to be.
class XcodeProjectFileError : public Error {
public:
    enum class Case {
        unreadable,        // the file could not be opened or read
        tooLarge,          // over the reader's size limit
        syntax,            // malformed text, with its line and column
        tooDeep,           // nested beyond the reader's depth limit
        danglingReference, // an object identifier with no object behind it
        malformed,         // well-formed text that is not the expected structure
        missingInclude,    // an xcconfig #include of a file that does not exist
        includeCycle,      // includes or references that lead back to themselves
    };

    XcodeProjectFileError(Case errorCase, std::filesystem::path path, std::string detail,
                          std::size_t line = 0, std::size_t column = 0)
        : m_case(errorCase)
        , m_path(std::move(path))
        , m_detail(std::move(detail))
        , m_line(line)
        , m_column(column)
    { }

    Case errorCase() const { return m_case; }
    const std::filesystem::path& path() const { return m_path; }
    const std::string& detail() const { return m_detail; }
    std::size_t line() const { return m_line; }
    std::size_t column() const { return m_column; }

    std::string description() const override;

    // The largest file the reader takes, and the deepest nesting it follows.
    static constexpr std::size_t maximumFileSize = 64u * 1024u * 1024u;
    static constexpr std::size_t maximumNesting = 512;

private:
    Case m_case;
    std::filesystem::path m_path;
    std::string m_detail;
    std::size_t m_line;
    std::size_t m_column;
};

// Reads a whole file for the reader, refusing one over maximumFileSize before reading it.
std::string readProjectFile(const std::filesystem::path& path);

} // namespace vorlix
