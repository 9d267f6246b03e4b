#pragma once

// The identifiers of the service's records. Each kind is its own type, so one kind cannot be
// handed where another belongs, while all of them are plain text on the wire: a bare JSON
// string, kept exactly as received (no trimming, no case change; the empty text is valid).
// Equality and hashing are those of the text.

#include "Base/JSON/JSONCodec.h"

#include <functional>
#include <string>

namespace vorlix {

enum class IdentifierCoding {
    // Encoded and decoded, and convertible from and to a raw text value.
    RawValue,
    // Encoded and decoded.
    Coded,
    // Only ever read from the service.
    DecodedOnly,
};

template<class Tag, IdentifierCoding Coding>
struct ServiceIdentifier {

    std::string base;

    ServiceIdentifier() = default;
    explicit ServiceIdentifier(std::string text) : base(std::move(text)) { }

    const std::string& rawValue() const requires(Coding == IdentifierCoding::RawValue) { return base; }

    bool operator==(const ServiceIdentifier&) const = default;
};

// The few identifiers whose text field is called `string`; all are only read.
template<class Tag>
struct ServiceStringIdentifier {

    std::string string;

    ServiceStringIdentifier() = default;
    explicit ServiceStringIdentifier(std::string text) : string(std::move(text)) { }

    bool operator==(const ServiceStringIdentifier&) const = default;
};

namespace identifier_tags {
struct AgentProject;
struct AgentProjectShare;
struct ClassicProject;
struct GitHubImport;
struct ProjectSnapshot;
struct Commit;
struct VerificationCode;
struct User;
struct DeployApp;
struct DeployBuild;
struct LoginRequest;
} // namespace identifier_tags

using AgentProjectID = ServiceIdentifier<identifier_tags::AgentProject, IdentifierCoding::RawValue>;
using AgentProjectShareIdentifier = ServiceIdentifier<identifier_tags::AgentProjectShare, IdentifierCoding::RawValue>;
using ClassicProjectID = ServiceIdentifier<identifier_tags::ClassicProject, IdentifierCoding::RawValue>;
using GitHubImportID = ServiceIdentifier<identifier_tags::GitHubImport, IdentifierCoding::RawValue>;
using ProjectSnapshotID = ServiceIdentifier<identifier_tags::ProjectSnapshot, IdentifierCoding::Coded>;
using CommitID = ServiceIdentifier<identifier_tags::Commit, IdentifierCoding::Coded>;
using VerificationCodeID = ServiceIdentifier<identifier_tags::VerificationCode, IdentifierCoding::Coded>;
using UserID = ServiceIdentifier<identifier_tags::User, IdentifierCoding::DecodedOnly>;
using DeployAppID = ServiceStringIdentifier<identifier_tags::DeployApp>;
using DeployBuildID = ServiceStringIdentifier<identifier_tags::DeployBuild>;
using LoginRequestID = ServiceStringIdentifier<identifier_tags::LoginRequest>;

// A conversation message's identifier. The application makes its own in lower case; one read
// from JSON keeps the letter case the service sent.
struct MessageID {
    std::string base;

    // A fresh identifier: a new random UUID's text in lower case.
    MessageID();
    // The given text in lower case.
    explicit MessageID(std::string_view text);
    // The text exactly as given, as decoding reads it.
    static MessageID verbatim(std::string text);

    bool operator==(const MessageID&) const = default;
};

template<class Tag, IdentifierCoding Coding>
struct JSONCodec<ServiceIdentifier<Tag, Coding>> {
    static constexpr std::string_view typeName = "ID";
    static JSON encode(const ServiceIdentifier<Tag, Coding>& id, const Encoding& e) requires(Coding != IdentifierCoding::DecodedOnly)
    {
        return JSONCodec<std::string>::encode(id.base, e);
    }
    static ServiceIdentifier<Tag, Coding> decode(const Decoding& d) { return ServiceIdentifier<Tag, Coding>(d.decode<std::string>()); }
};

template<class Tag>
struct JSONCodec<ServiceStringIdentifier<Tag>> {
    static constexpr std::string_view typeName = "ID";
    static ServiceStringIdentifier<Tag> decode(const Decoding& d) { return ServiceStringIdentifier<Tag>(d.decode<std::string>()); }
};

template<>
struct JSONCodec<MessageID> {
    static constexpr std::string_view typeName = "ID";
    static JSON encode(const MessageID& id, const Encoding& e) { return JSONCodec<std::string>::encode(id.base, e); }
    static MessageID decode(const Decoding& d) { return MessageID::verbatim(d.decode<std::string>()); }
};

} // namespace vorlix

template<class Tag, vorlix::IdentifierCoding Coding>
struct std::hash<vorlix::ServiceIdentifier<Tag, Coding>> {
    std::size_t operator()(const vorlix::ServiceIdentifier<Tag, Coding>& id) const noexcept { return std::hash<std::string>()(id.base); }
};

template<class Tag>
struct std::hash<vorlix::ServiceStringIdentifier<Tag>> {
    std::size_t operator()(const vorlix::ServiceStringIdentifier<Tag>& id) const noexcept { return std::hash<std::string>()(id.string); }
};

template<>
struct std::hash<vorlix::MessageID> {
    std::size_t operator()(const vorlix::MessageID& id) const noexcept { return std::hash<std::string>()(id.base); }
};
