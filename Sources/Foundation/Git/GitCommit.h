#pragma once

#include "Base/Core/Date.h"
#include "Base/Core/Error.h"
#include "Base/JSON/JSONCodec.h"

#include <functional>
#include <string>

namespace vorlix {

// A commit of the project history as the rest of the system hands it around.
struct GitCommit {
    // A commit ID as text: non-empty hexadecimal digits, in the letter case and length it came
    // with (short IDs are fine). Compared as text, so letter case matters.
    class ID {
    public:
        class ValidationError : public Error {
        public:
            enum class Case { invalidFormat };
            explicit ValidationError(std::string text) : m_text(std::move(text)) { }
            Case errorCase() const { return Case::invalidFormat; }
            const std::string& text() const { return m_text; }
            std::string description() const override { return "Invalid git commit ID: " + m_text; }

        private:
            std::string m_text;
        };

        // Throws ValidationError for empty text or any character that is no hex digit.
        explicit ID(std::string text);

        const std::string& stringValue() const { return m_stringValue; }
        // At most 8 characters, then "…".
        std::string abbreviated() const;

        bool operator==(const ID&) const = default;

    private:
        std::string m_stringValue;
    };

    ID id;
    std::string subject;
    Date committedAt;

    bool operator==(const GitCommit&) const = default;
};

template<>
struct JSONCodec<GitCommit::ID> {
    static JSON encode(const GitCommit::ID& id, const Encoding&) { return id.stringValue(); }
    static GitCommit::ID decode(const Decoding& decoding);
};

} // namespace vorlix

template<>
struct std::hash<vorlix::GitCommit::ID> {
    std::size_t operator()(const vorlix::GitCommit::ID& id) const noexcept { return std::hash<std::string>()(id.stringValue()); }
};

template<>
struct std::hash<vorlix::GitCommit> {
    std::size_t operator()(const vorlix::GitCommit& commit) const noexcept;
};
