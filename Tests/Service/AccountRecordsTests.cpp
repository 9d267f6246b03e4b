/*
 * Decodes account records from JSON with the service's response decoder and checks both the fields
 * read and the errors raised. A helper turns a thrown decoding error into a value, so that tables
 * of bad input can compare its case and the key it names.
 */
#include "Service/Account/AppStoreAccount.h"
#include "Service/Account/LoginRequest.h"
#include "Service/Account/User.h"
#include "Service/Records/ServiceCoders.h"

#include <gtest/gtest.h>

using namespace vorlix;

namespace {

template<class T>
T decodeServiceJSON(const std::string& text)
{
    return makeServiceResponseDecoder().decode<T>(text);
}

// Returns nothing when decoding succeeds, which the callers' ASSERT_TRUE reports. Exceptions of
// other types pass through and fail the test.
template<class T>
std::optional<DecodingError> decodingFailure(const std::string& text)
{
    try {
        decodeServiceJSON<T>(text);
    } catch (const DecodingError& error) {
        return error;
    }
    return std::nullopt;
}

} // namespace

TEST(User, ReadsTheThreeRequiredFieldsAndAnAppWhenSent)
{
    // The unknown key is ignored, and empty instructions count as a value; the next test shows
    // that null does not.
    auto user = decodeServiceJSON<User>(R"({"id":"U1","email":"a@example.com","instructions":"","extra":true})");
    EXPECT_EQ(user.id.base, "U1");
    EXPECT_EQ(user.email, "a@example.com");
    EXPECT_EQ(user.instructions, "");
    EXPECT_FALSE(user.appID);

    auto withApp = decodeServiceJSON<User>(R"({"id":"U1","email":"e","instructions":"Be brief","app_id":"vorlix"})");
    EXPECT_EQ(withApp.instructions, "Be brief");
    EXPECT_EQ(withApp.appID, "vorlix");
}

TEST(User, FailsWithoutARequiredField)
{
    using Kind = DecodingError::Case;
    // A missing key and a null value are different failures: the first gives keyNotFound, the
    // second valueNotFound.
    const std::tuple<const char*, Kind, const char*> cases[] = {
        { R"({"id":"U1","email":"e"})", Kind::keyNotFound, "instructions" },
        { R"({"id":"U1","email":"e","instructions":null})", Kind::valueNotFound, "instructions" },
        { R"({"id":7,"email":"e","instructions":""})", Kind::typeMismatch, "id" },
        { R"({"email":"e","instructions":""})", Kind::keyNotFound, "id" },
    };
    for (const auto& [text, kind, key] : cases) {
        SCOPED_TRACE(text);
        auto error = decodingFailure<User>(text);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->errorCase(), kind);
        // A missing key was never entered, so the coding path does not contain it and the error
        // carries it separately. For the other cases the key was reached and is the last step of
        // the path.
        const std::string named = kind == Kind::keyNotFound ? error->key().stringValue : error->codingPath().back().stringValue;
        EXPECT_EQ(named, key);
    }
}

TEST(AppStoreAccount, NeedsEveryNameAndIgnoresExtraKeys)
{
    auto account = decodeServiceJSON<AppStoreAccount>(
        R"({"id":"A1","username":"dev@example.com","first_name":"Ada","last_name":"Lovelace","team":"x"})");
    EXPECT_EQ(account.id, "A1");
    EXPECT_EQ(account.username, "dev@example.com");
    EXPECT_EQ(account.firstName, "Ada");
    EXPECT_EQ(account.lastName, "Lovelace");

    auto error = decodingFailure<AppStoreAccount>(R"({"id":"A1","username":"u","first_name":"Ada"})");
    ASSERT_TRUE(error);
    EXPECT_EQ(error->key().stringValue, "last_name");
}

TEST(VerificationCodeID, EncodesToTheStringItWasReadFrom)
{
    // The identifier is a bare JSON string, not an object around one. It keeps its letter case,
    // and an empty string survives as well.
    for (const char* text : { R"("AbC-123")", R"("")" }) {
        auto id = decodeServiceJSON<VerificationCodeID>(text);
        EXPECT_EQ(JSONEncoder().encode(id), text);
    }
}

TEST(LoginRequest, ReadsItsFieldsAndRefusesANumericIdentifier)
{
    auto request
        = decodeServiceJSON<LoginRequest>(R"({"id":"LR-1","display_name":"Chrome on Linux","expires_at":"2020-01-01T00:00:00.250Z"})");
    EXPECT_EQ(request.id.string, "LR-1");
    EXPECT_EQ(request.displayName, "Chrome on Linux");
    // Parsed with fractional seconds, so the quarter second in the input has to be kept for the
    // dates to be equal.
    EXPECT_EQ(request.expiresAt, *Date::parseISO8601("2020-01-01T00:00:00.250Z", Date::FractionalSeconds::With));

    using Kind = DecodingError::Case;
    const std::pair<const char*, Kind> cases[] = {
        { R"({"id":12,"display_name":"d","expires_at":"2020-01-01T00:00:00Z"})", Kind::typeMismatch },
        { R"({"id":"LR-1","display_name":"d","expires_at":"tomorrow"})", Kind::dataCorrupted },
        { R"({"id":"LR-1","expires_at":"2020-01-01T00:00:00Z"})", Kind::keyNotFound },
        { "{}", Kind::keyNotFound },
    };
    for (const auto& [text, kind] : cases) {
        SCOPED_TRACE(text);
        auto error = decodingFailure<LoginRequest>(text);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->errorCase(), kind);
    }
    // The rejected text is repeated in the description, which lets a log show what the server
    // sent.
    EXPECT_EQ(decodingFailure<LoginRequest>(cases[1].first)->debugDescription(), "Date parsing failed: tomorrow");
}
