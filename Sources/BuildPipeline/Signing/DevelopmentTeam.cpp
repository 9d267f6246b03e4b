/*
 * Gathers the development teams found in Xcode's preferences, in certificate files and in
 * provisioning profiles, and merges them by team ID. Certificate files go from readSmallFile
 * through subjectsIn and subjectOf to a subject name, whose common name and organisational unit
 * give the team. Profiles go from readSmallFile through signedContent to a property list read as
 * JSON. Both paths walk the DER bytes with nextElement first and fall back to OpenSSL's full
 * decoders when the bytes have another form. Unreadable input drops out as an empty result at the
 * step that meets it, so one bad file does not stop the rest.
 */
#include "BuildPipeline/Signing/DevelopmentTeam.h"

#include "Base/Core/Data.h"
#include "Base/Files/AppPaths.h"
#include "Base/Settings/UserDefaults.h"
#include "Base/Text/Text.h"
#include "Foundation/PropertyList/PropertyList.h"

#include <openssl/bio.h>
#include <openssl/asn1.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>
#include <memory>

namespace vorlix {

namespace {

namespace fs = std::filesystem;

// Starts of the common names that mark a signing certificate; any other certificate in the folder
// is passed over. The match is case-sensitive and includes the colon, so a summary that passes has
// the colon teamNameFromCertificateSummary looks for.
constexpr std::array<std::string_view, 9> signingPrefixes {
    "Apple Development:",
    "Apple Distribution:",
    "iPhone Developer:",
    "iPhone Distribution:",
    "Mac Developer:",
    "3rd Party Mac Developer Application:",
    "3rd Party Mac Developer Installer:",
    "Developer ID Application:",
    "Developer ID Installer:",
};

// OpenSSL objects must go back through the free function of their own type, not through delete.
// These deleters let unique_ptr do that on every return path.
struct X509Deleter {
    void operator()(X509* certificate) const { X509_free(certificate); }
};
struct NameDeleter {
    void operator()(X509_NAME* name) const { X509_NAME_free(name); }
};
struct BIODeleter {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
struct CMSDeleter {
    void operator()(CMS_ContentInfo* message) const { CMS_ContentInfo_free(message); }
};
using Name = std::unique_ptr<X509_NAME, NameDeleter>;

// A small file's bytes; none when it cannot be read or is too large to be what is looked for.
std::optional<std::string> readSmallFile(const fs::path& file)
{
    std::error_code error;
    const auto size = fs::file_size(file, error);
    // The limit itself is allowed: 1048576 bytes pass, 1048577 do not. It also keeps the later
    // casts of sizes to int and long in range.
    if (error || size > DevelopmentTeam::maximumFileSize)
        return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The size is checked again because the file may have grown between the first check and the
    // read.
    if (in.bad() || bytes.size() > DevelopmentTeam::maximumFileSize)
        return std::nullopt;
    return bytes;
}

// The BIO reads the caller's bytes in place and makes no copy, so they must outlive it.
std::unique_ptr<BIO, BIODeleter> memoryBIO(std::string_view bytes)
{
    return std::unique_ptr<BIO, BIODeleter>(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
}

// One DER element: its contents, and the whole element with its header.
struct Element {
    int tag = 0;
    int tagClass = 0;
    bool constructed = false;
    // Both views point into the bytes being parsed and are valid only as long as those are. The
    // contents serve to step into an element; the whole, header included, is what OpenSSL's d2i
    // functions expect.
    std::string_view contents;
    std::string_view whole;
};

// Reads the element at the front of `input` and moves past it. Only definite lengths inside
// the input are taken; anything else (BER's indefinite form among them) gives none, and the
// caller hands the bytes to OpenSSL's full decoder.
std::optional<Element> nextElement(std::string_view& input)
{
    const auto* start = reinterpret_cast<const unsigned char*>(input.data());
    const unsigned char* at = start;
    long length = 0;
    int tag = 0;
    int tagClass = 0;
    const int kind = ASN1_get_object(&at, &length, &tag, &tagClass, static_cast<long>(input.size()));
    // ASN1_get_object reports failure in bit 0x80 and the indefinite form in bit 0x01. In that
    // form the header does not tell the length, so the views below could not be cut.
    if ((kind & 0x80) || (kind & 0x01) || length < 0)
        return std::nullopt;
    const auto header = static_cast<std::size_t>(at - start);
    // Subtracting from the input's size, not adding header and length, keeps a huge length from
    // wrapping around. For the bytes 30 03 02 01 05 the header is 2 and the length 3: the contents
    // are the last three bytes, the whole is all five.
    if (header > input.size() || static_cast<std::size_t>(length) > input.size() - header)
        return std::nullopt;
    Element element { tag, tagClass, (kind & V_ASN1_CONSTRUCTED) != 0, input.substr(header, static_cast<std::size_t>(length)),
        input.substr(0, header + static_cast<std::size_t>(length)) };
    input.remove_prefix(element.whole.size());
    return element;
}

// The element is consumed even when its tag or class does not match, so the same bytes cannot be
// tried again with another tag. Callers take none as the end of the quick path. A field that may
// be of two kinds is read with the other overload and then inspected.
std::optional<Element> nextElement(std::string_view& input, int tag, int tagClass = V_ASN1_UNIVERSAL)
{
    auto element = nextElement(input);
    if (!element || element->tag != tag || element->tagClass != tagClass)
        return std::nullopt;
    return element;
}

// The subject of a DER certificate, read from its fields without decoding the rest: OpenSSL
// decodes a certificate's public key through its provider machinery, which costs many times
// what every other step of listing the teams costs together.
Name subjectOf(std::string_view der)
{
    std::string_view input = der;
    const auto certificate = nextElement(input, V_ASN1_SEQUENCE);
    auto fields = certificate ? certificate->contents : std::string_view();
    if (const auto tbs = certificate ? nextElement(fields, V_ASN1_SEQUENCE) : std::nullopt) {
        auto inside = tbs->contents;
        // Read without an expected tag, since this may be the version or already the serial
        // number.
        auto field = nextElement(inside);
        // An explicit version comes first as [0]; version 1 certificates have none.
        if (field && field->tagClass == V_ASN1_CONTEXT_SPECIFIC && field->tag == 0)
            field = nextElement(inside);
        // Serial number, signature algorithm, issuer, validity, then the subject.
        const bool before = field && field->tag == V_ASN1_INTEGER && field->tagClass == V_ASN1_UNIVERSAL
            && nextElement(inside, V_ASN1_SEQUENCE) && nextElement(inside, V_ASN1_SEQUENCE) && nextElement(inside, V_ASN1_SEQUENCE);
        if (const auto subject = before ? nextElement(inside, V_ASN1_SEQUENCE) : std::nullopt) {
            // d2i_X509_NAME moves the pointer it is given, so it gets a local one. If it fails,
            // control drops out of the nested blocks to the full decoder below.
            const auto* at = reinterpret_cast<const unsigned char*>(subject->whole.data());
            if (X509_NAME* name = d2i_X509_NAME(nullptr, &at, static_cast<long>(subject->whole.size())))
                return Name(name);
        }
    }
    // Not in the plain form: the full decoder decides.
    const auto* at = reinterpret_cast<const unsigned char*>(der.data());
    const std::unique_ptr<X509, X509Deleter> parsed(d2i_X509(nullptr, &at, static_cast<long>(der.size())));
    // The subject returned by X509_get_subject_name belongs to the certificate, which is freed on
    // return, so the caller gets a duplicate of its own.
    return parsed ? Name(X509_NAME_dup(X509_get_subject_name(parsed.get()))) : nullptr;
}

// The subjects of every certificate of a PEM file, else of the one certificate of a DER file.
std::vector<Name> subjectsIn(const std::string& bytes)
{
    std::vector<Name> found;
    bool pem = false;
    if (auto bio = memoryBIO(bytes)) {
        char* type = nullptr;
        char* header = nullptr;
        unsigned char* data = nullptr;
        long length = 0;
        while (PEM_read_bio(bio.get(), &type, &header, &data, &length) == 1) {
            // Set for a block of any type, not just a certificate. A PEM file that holds only a
            // key therefore gives no subjects and is not tried as DER afterwards.
            pem = true;
            const std::string_view name(type);
            if (name == PEM_STRING_X509 || name == PEM_STRING_X509_OLD)
                if (auto subject = subjectOf(std::string_view(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length))))
                    found.push_back(std::move(subject));
            // PEM_read_bio allocates all three buffers anew for each block. They are freed only
            // here, after the last use of the views into them; the subjects found own their data.
            OPENSSL_free(type);
            OPENSSL_free(header);
            OPENSSL_free(data);
        }
    }
    if (!pem)
        if (auto subject = subjectOf(bytes))
            found.push_back(std::move(subject));
    // The end of a PEM file and a failed decoding leave their errors on the thread's queue.
    ERR_clear_error();
    return found;
}

// The text of the first entry of a name with the given attribute.
std::optional<std::string> nameEntry(const X509_NAME* name, int nid)
{
    if (!name)
        return std::nullopt;
    // The -1 starts the search before the first entry. A negative result means that the name has
    // no such attribute.
    const int index = X509_NAME_get_index_by_NID(name, nid, -1);
    if (index < 0)
        return std::nullopt;
    const ASN1_STRING* value = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, index));
    unsigned char* text = nullptr;
    // Converts whatever string type the certificate uses to UTF-8 in a new buffer, which must be
    // freed here. A negative length means that the conversion failed and there is nothing to copy.
    const int length = ASN1_STRING_to_UTF8(&text, value);
    if (length < 0)
        return std::nullopt;
    std::string result(reinterpret_cast<const char*>(text), static_cast<std::size_t>(length));
    OPENSSL_free(text);
    return result;
}

// The content a CMS signed-data message carries. A message in plain DER is read from its
// fields, for the certificates inside are as slow to decode as any; another form goes to
// OpenSSL's CMS decoder. The signer and the signature are not checked.
std::optional<std::string> signedContent(std::string_view der)
{
    // 1.2.840.113549.1.7.2, signed data.
    static constexpr std::string_view signedDataType = "\x2a\x86\x48\x86\xf7\x0d\x01\x07\x02";
    std::string_view input = der;
    const auto message = nextElement(input, V_ASN1_SEQUENCE);
    auto fields = message ? message->contents : std::string_view();
    const auto type = message ? nextElement(fields, V_ASN1_OBJECT) : std::nullopt;
    // A readable type other than signed data is a final answer. A type that could not be read
    // leaves each later step empty instead, so control reaches the CMS decoder below.
    if (type && type->contents != signedDataType)
        return std::nullopt;
    const auto explicitContent = type ? nextElement(fields, 0, V_ASN1_CONTEXT_SPECIFIC) : std::nullopt;
    auto signedBytes = explicitContent ? explicitContent->contents : std::string_view();
    const auto signedData = explicitContent ? nextElement(signedBytes, V_ASN1_SEQUENCE) : std::nullopt;
    auto signedFields = signedData ? signedData->contents : std::string_view();
    // The version and the set of digest algorithms stand before the content. The && operators run
    // left to right, which keeps the reads in that order.
    const bool start = signedData && nextElement(signedFields, V_ASN1_INTEGER) && nextElement(signedFields, V_ASN1_SET);
    const auto encapsulated = start ? nextElement(signedFields, V_ASN1_SEQUENCE) : std::nullopt;
    auto encapsulatedFields = encapsulated ? encapsulated->contents : std::string_view();
    const auto contentType = encapsulated ? nextElement(encapsulatedFields, V_ASN1_OBJECT) : std::nullopt;
    if (contentType && encapsulatedFields.empty())
        return std::nullopt; // detached: the message carries no content
    const auto wrapped = contentType ? nextElement(encapsulatedFields, 0, V_ASN1_CONTEXT_SPECIFIC) : std::nullopt;
    auto wrappedBytes = wrapped ? wrapped->contents : std::string_view();
    // A constructed octet string holds its content in pieces, each with its own header, so its
    // contents cannot be returned as they stand. Such a message is left to the full decoder.
    if (const auto octets = wrapped ? nextElement(wrappedBytes, V_ASN1_OCTET_STRING) : std::nullopt; octets && !octets->constructed)
        return std::string(octets->contents);

    const auto bio = memoryBIO(der);
    const std::unique_ptr<CMS_ContentInfo, CMSDeleter> decoded(bio ? d2i_CMS_bio(bio.get(), nullptr) : nullptr);
    ERR_clear_error();
    if (!decoded || OBJ_obj2nid(CMS_get0_type(decoded.get())) != NID_pkcs7_signed)
        return std::nullopt;
    // The pointer refers to memory owned by the decoded message, so the bytes are copied out
    // before that is freed. An empty slot means a detached message.
    ASN1_OCTET_STRING** content = CMS_get0_content(decoded.get());
    if (!content || !*content)
        return std::nullopt;
    return std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(*content)), static_cast<std::size_t>(ASN1_STRING_length(*content)));
}

std::optional<std::string> organizationalUnitOf(const X509_NAME* subject)
{
    return nameEntry(subject, NID_organizationalUnitName);
}

// The certificate files in name order, so that the keychain's answer does not depend on the
// order the file system lists them in.
std::vector<fs::path> filesIn(const fs::path& folder)
{
    std::vector<fs::path> files;
    std::error_code error;
    // The error-code forms keep a missing or unreadable folder from throwing: the loop does not
    // start, or it ends and the files found so far are kept.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::error_code kind;
        if (it->is_regular_file(kind))
            files.push_back(it->path());
    }
    // The order decides a result: when two certificates share a unit but differ in name,
    // availableTeams keeps the one from the first file.
    std::sort(files.begin(), files.end());
    return files;
}

} // namespace

fs::path DevelopmentTeam::keychainCertificatesFolder()
{
    return AppPaths::library() / "Keychains" / "Certificates";
}

fs::path DevelopmentTeam::provisioningProfilesFolder()
{
    return AppPaths::home() / "Library" / "Developer" / "Xcode" / "UserData" / "Provisioning Profiles";
}

std::vector<DevelopmentTeam> DevelopmentTeam::availableTeams()
{
    std::vector<DevelopmentTeam> teams;
    // A braced list is evaluated left to right, and this order is the precedence of the sources.
    // The account list has to come first, or a certificate of the same team would hide its
    // free-provisioning flag.
    for (auto&& source : { xcodeAccountTeams(), keychainCertificateTeams(), provisioningProfileTeams() })
        for (const auto& team : source)
            if (std::none_of(teams.begin(), teams.end(), [&](const DevelopmentTeam& known) { return known.teamID == team.teamID; }))
                teams.push_back(team);
    return teams;
}

std::vector<DevelopmentTeam> DevelopmentTeam::xcodeAccountTeams()
{
    std::shared_ptr<UserDefaults> defaults;
    try {
        defaults = UserDefaults::suite("com.apple.dt.Xcode");
    } catch (const std::exception&) {
        return {};
    }
    const auto accounts = defaults ? defaults->dictionary("IDEProvisioningTeamByIdentifier") : std::nullopt;
    if (!accounts)
        return {};
    std::vector<DevelopmentTeam> teams;
    for (const auto& [account, value] : *accounts) {
        const auto* entries = value.ifArray();
        // One entry that is not a dictionary rules out the whole account, which is what lets the
        // loop below dereference ifDictionary unchecked. An entry that merely lacks its ID or name
        // is skipped alone.
        if (!entries || std::any_of(entries->begin(), entries->end(), [](const auto& entry) { return !entry.ifDictionary(); }))
            continue;
        for (const auto& entry : *entries) {
            const auto& team = *entry.ifDictionary();
            const auto text = [&](std::string_view key) -> const std::string* {
                const auto found = team.find(key);
                return found == team.end() ? nullptr : found->second.ifString();
            };
            const auto* id = text("teamID");
            const auto* name = text("teamName");
            if (!id || !name)
                continue;
            const auto free = team.find("isFreeProvisioningTeam");
            // A missing flag, or one that is not a boolean, counts as false and does not drop the
            // team.
            const bool* flag = free == team.end() ? nullptr : free->second.ifBool();
            teams.push_back({ *id, *name, flag && *flag });
        }
    }
    return teams;
}

std::vector<DevelopmentTeam> DevelopmentTeam::keychainCertificateTeams()
{
    std::vector<DevelopmentTeam> teams;
    for (const auto& file : filesIn(keychainCertificatesFolder())) {
        const auto bytes = readSmallFile(file);
        if (!bytes)
            continue;
        for (const auto& subject : subjectsIn(*bytes)) {
            // The keychain's summary of a certificate is its subject's common name.
            const auto summary = nameEntry(subject.get(), NID_commonName);
            if (!summary)
                continue;
            if (std::none_of(signingPrefixes.begin(), signingPrefixes.end(), [&](std::string_view prefix) { return summary->starts_with(prefix); }))
                continue;
            const auto unit = organizationalUnitOf(subject.get());
            if (!unit)
                continue;
            // A summary with nothing between the colon and the parenthesis, such as "Apple
            // Development: (ABCDE12345)", has no name, so the unit stands in for it.
            teams.push_back({ *unit, teamNameFromCertificateSummary(*summary).value_or(*unit), false });
        }
    }
    return teams;
}

std::optional<std::string> DevelopmentTeam::teamNameFromCertificateSummary(const std::string& certificateSummary)
{
    const auto colon = certificateSummary.find(':');
    if (colon == std::string::npos)
        return std::nullopt;
    // In "Apple Development: Sample Name (ABCDE12345)" the colon is at 17, which leaves "Sample
    // Name (ABCDE12345)" after trimming. The parenthesis at 12 then cuts this to "Sample Name ",
    // and the second trim removes the last space. The views point into the argument, so the result
    // is copied on return.
    auto name = trimSpacesAndTabs(std::string_view(certificateSummary).substr(colon + 1));
    if (const auto parenthesis = name.find('('); parenthesis != std::string_view::npos)
        name = trimSpacesAndTabs(name.substr(0, parenthesis));
    if (name.empty())
        return std::nullopt;
    return std::string(name);
}

std::vector<DevelopmentTeam> DevelopmentTeam::provisioningProfileTeams()
{
    std::vector<DevelopmentTeam> teams;
    std::error_code error;
    for (fs::directory_iterator it(provisioningProfilesFolder(), error), end; !error && it != end; it.increment(error)) {
        const auto extension = it->path().extension();
        if (extension != ".mobileprovision" && extension != ".provisionprofile")
            continue;
        const auto contents = provisioningProfileContents(it->path());
        if (!contents)
            continue;
        const auto identifiers = contents->find("TeamIdentifier");
        const auto name = contents->find("TeamName");
        // The array must be non-empty and hold only strings before its first element is taken as
        // the team ID. The checks run left to right, so end() is ruled out before anything is
        // dereferenced.
        if (identifiers == contents->end() || !identifiers->is_array() || identifiers->empty()
            || !std::all_of(identifiers->begin(), identifiers->end(), [](const JSON& value) { return value.is_string(); }))
            continue;
        if (name == contents->end() || !name->is_string())
            continue;
        teams.push_back({ identifiers->front().get<std::string>(), name->get<std::string>(), false });
    }
    return teams;
}

std::optional<JSON> DevelopmentTeam::provisioningProfileContents(const fs::path& file)
{
    const auto bytes = readSmallFile(file);
    if (!bytes)
        return std::nullopt;
    const auto content = signedContent(*bytes);
    if (!content)
        return std::nullopt;
    const Data plist(content->begin(), content->end());
    try {
        auto contents = propertyListToJSON(plist);
        // Callers look up keys in the result, so a property list whose top level is not a
        // dictionary counts as unreadable.
        if (!contents.is_object())
            return std::nullopt;
        return contents;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace vorlix
