#pragma once

#include "Base/Core/Error.h"

#include <string>
#include <string_view>

namespace vorlix {

// Why a request that waits for the server's answer failed.
class AgentProjectControllerRequestError : public Error {
public:
    enum class Case { serverError, notConnected };

    static AgentProjectControllerRequestError serverError(std::string text) { return { Case::serverError, std::move(text) }; }
    static AgentProjectControllerRequestError notConnected() { return { Case::notConnected, {} }; }

    Case errorCase() const { return m_case; }
    // The server's text itself, or the request's own when no answer came.
    std::string description() const override { return m_case == Case::notConnected ? "Not connected to the project host." : m_text; }

private:
    AgentProjectControllerRequestError(Case errorCase, std::string text) : m_case(errorCase), m_text(std::move(text)) { }

    Case m_case;
    std::string m_text;
};

// Why a GitHub project's repository could not be cloned as a sibling project.
class AgentProjectControllerSiblingCloneError : public Error {
public:
    enum class Case { invalidSlug, notImported };

    static AgentProjectControllerSiblingCloneError invalidSlug(std::string slug) { return { Case::invalidSlug, std::move(slug) }; }
    static AgentProjectControllerSiblingCloneError notImported() { return { Case::notImported, {} }; }

    Case errorCase() const { return m_case; }
    const std::string& slug() const { return m_slug; }
    std::string description() const override
    {
        if (m_case == Case::notImported)
            return "This project isn't backed by a GitHub repository.";
        return "Couldn't form a clone URL for repository \"" + m_slug + "\".";
    }

private:
    AgentProjectControllerSiblingCloneError(Case errorCase, std::string slug) : m_case(errorCase), m_slug(std::move(slug)) { }

    Case m_case;
    std::string m_slug;
};

// The platform's own file error, with no path or reason: what replacing a project's icon
// throws. Domain "NSCocoaErrorDomain"; the codes are the platform's.
class StandardFileError : public Error {
public:
    static constexpr std::string_view domain = "NSCocoaErrorDomain";
    enum class Code : long { fileNoSuchFile = 4, fileReadCorruptFile = 259 };

    explicit StandardFileError(Code code) : m_code(code) { }

    Code code() const { return m_code; }
    std::string description() const override
    {
        return m_code == Code::fileNoSuchFile ? "The file doesn’t exist." : "The file couldn’t be opened because it isn’t in the correct format.";
    }

private:
    Code m_code;
};

} // namespace vorlix
