/*
 * Checks how errors describe themselves, how a cancellation or a given error type is found beneath
 * layers of wrapping, and which case real crypto and file operations report. Wrapping is built in
 * two ways, through the project's own underlying error and through the standard library's nested
 * exceptions, and searches must pass through both. The last test runs failing operations through a
 * helper that turns the caught error into a comparable case value.
 */
#include "Base/Core/Crypto.h"
#include "Base/Core/Error.h"
#include "Base/Files/AtomicFile.h"
#include "Base/Files/FileSystemError.h"
#include "Base/Files/PrivateDirectory.h"
#include "Support/TemporaryHome.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <optional>
#include <stdexcept>
#include <variant>

using namespace vorlix;

TEST(Error, WhatCarriesTheDescriptionAndCancellationReadsAsStopped)
{
    // The same text has to come out of what() and displayDescription(). A cancellation differs:
    // its description is "Cancelled", but what is displayed is "stopped".
    GenericError error("disk is full");
    EXPECT_STREQ(error.what(), "disk is full");
    EXPECT_EQ(error.displayDescription(), "disk is full");

    CancelledError cancelled;
    EXPECT_EQ(cancelled.description(), "Cancelled");
    EXPECT_EQ(cancelled.displayDescription(), "stopped");
}

namespace {

// A project error with no meaning of its own, so whatever a search finds beneath it must have come
// from the inner error.
class WrappingError : public Error {
public:
    explicit WrappingError(std::exception_ptr inner) : Error(std::move(inner)) { }
    std::string description() const override { return "wrapper"; }
};

// Rethrowing makes the inner error the current exception, which is what throw_with_nested attaches
// to the runtime_error; the outer handler then captures the pair. The argument must not be null,
// since rethrowing a null exception_ptr is undefined.
std::exception_ptr nestedInStd(std::exception_ptr inner)
{
    try {
        try {
            std::rethrow_exception(inner);
        } catch (...) {
            std::throw_with_nested(std::runtime_error("foreign wrapper"));
        }
    } catch (...) {
        return std::current_exception();
    }
}

} // namespace

TEST(Error, FindsAStopHoweverItIsWrapped)
{
    const auto stop = std::make_exception_ptr(CancelledError());
    const auto failure = std::make_exception_ptr(GenericError("disk is full"));
    struct Case {
        const char* name;
        std::exception_ptr error;
        bool isStop;
    };
    const Case cases[] = {
        { "bare stop", stop, true },
        { "stop in an error", std::make_exception_ptr(WrappingError(stop)), true },
        { "stop two deep", std::make_exception_ptr(GenericError("outer", std::make_exception_ptr(WrappingError(stop)))), true },
        { "stop in a foreign wrapper", nestedInStd(stop), true },
        { "stop in a foreign wrapper in an error", std::make_exception_ptr(WrappingError(nestedInStd(stop))), true },
        { "plain failure", failure, false },
        { "wrapped failure", std::make_exception_ptr(WrappingError(failure)), false },
        { "foreign exception", std::make_exception_ptr(std::runtime_error("x")), false },
        { "not an exception class", std::make_exception_ptr(42), false },
        { "nothing", nullptr, false },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isCancellation(c.error), c.isStop) << c.name;
        // isCancellation takes an exception_ptr or the exception object itself, and both forms
        // must agree. The second is asked only when exceptionIn yields an object.
        if (const auto* e = exceptionIn(c.error)) {
            EXPECT_EQ(isCancellation(*e), c.isStop) << c.name;
        }
    }
}

TEST(Error, UnderlyingIsTheOneChainAndFindsTheFirstMatchingLink)
{
    const auto inner = std::make_exception_ptr(GenericError("inner"));
    const WrappingError outer(inner);
    // Comparing exception_ptr values asks whether both refer to the same exception object, so an
    // error with equal text would not pass.
    EXPECT_EQ(outer.underlying(), inner);
    EXPECT_EQ(GenericError("alone").underlying(), nullptr);

    // Three links deep: WrappingError, then the runtime_error, then the GenericError. The search
    // has to change from one kind of nesting to the other on its way down, and the outermost link
    // counts as part of the chain too.
    const auto chain = std::make_exception_ptr(WrappingError(nestedInStd(inner)));
    const auto* found = findInChain<GenericError>(chain);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->description(), "inner");
    EXPECT_EQ(findInChain<CancelledError>(chain), nullptr);
    EXPECT_NE(findInChain<WrappingError>(chain), nullptr);
}

namespace {

using FamilyCase = std::variant<CryptoError::Case, FileSystemError::Case>;

// The case of the failure `body` ends with, when it is one of the families above.
std::optional<FamilyCase> caseOfFailure(const std::function<void()>& body)
{
    // Handlers are tried in order, so the two families stand before std::exception, which would
    // otherwise take any error derived from it. A body that ends normally gives nullopt, and so
    // does a foreign failure, after being reported.
    try {
        body();
    } catch (const CryptoError& error) {
        EXPECT_EQ(error.underlying(), nullptr);
        return error.errorCase();
    } catch (const FileSystemError& error) {
        EXPECT_EQ(error.underlying(), nullptr);
        return error.errorCase();
    } catch (const std::exception& other) {
        ADD_FAILURE() << "another failure: " << other.what();
    }
    return std::nullopt;
}

} // namespace

// The case is what a caller branches on, so each operation must name the one that happened:
// a box that fails its tag is not a wrong length, a low-order key is no library fault.
TEST(Error, RealFailuresNameTheirCase)
{
    const Data key = secureRandomBytes(32);
    const Data box = AESGCM::seal(key, secureRandomBytes(12), dataFromString("the request"));
    Data tampered = box;
    // Changes one bit in the last byte, which belongs to the authentication tag; the length stays
    // right, so only the tag check can fail.
    tampered.back() ^= 0x01;
    Data orderOne(32, 0);
    // X25519 reads a key as a little-endian number, so this is the coordinate 1. With it, as with
    // 0, the shared secret would be all zeros whatever the private key is.
    orderOne[0] = 1;
    const auto peer = X25519PrivateKey::generate();
    const auto file = test::temporaryRoot() / "file";
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before a case uses its path.
    std::ofstream(file) << "x";

    struct Case {
        const char* name;
        std::function<void()> body;
        FamilyCase expected;
    };
    // Lengths miss by little: 27 bytes is one short of a 12-byte nonce plus a 16-byte tag. A
    // 16-byte key is valid for AES in general, yet seal must refuse it.
    const Case cases[] = {
        { "box with a flipped tag bit", [&] { (void)AESGCM::open(key, tampered); }, CryptoError::Case::notAuthentic },
        { "box under another key", [&] { (void)AESGCM::open(secureRandomBytes(32), box); }, CryptoError::Case::notAuthentic },
        { "box shorter than nonce and tag", [&] { (void)AESGCM::open(key, Data(27, 0)); }, CryptoError::Case::invalidLength },
        { "key of 16 bytes", [&] { (void)AESGCM::seal(Data(16, 0), Data(12, 0), Data {}); }, CryptoError::Case::invalidLength },
        { "nonce of 11 bytes", [&] { (void)AESGCM::seal(key, Data(11, 0), Data {}); }, CryptoError::Case::invalidLength },
        { "peer key of 31 bytes", [&] { (void)peer.sharedSecret(Data(31, 9)); }, CryptoError::Case::invalidLength },
        { "peer key of all zeros", [&] { (void)peer.sharedSecret(Data(32, 0)); }, CryptoError::Case::keyRejected },
        { "peer key of order one", [&] { (void)peer.sharedSecret(orderOne); }, CryptoError::Case::keyRejected },
        { "HKDF of no bytes", [&] { (void)hkdfSHA256(key, {}, {}, 0); }, CryptoError::Case::invalidLength },
        { "write into a missing folder", [&] { AtomicFile::write(test::temporaryRoot() / "missing" / "file", std::string_view("x")); },
            FileSystemError::Case::systemCallFailed },
        { "private folder where a file stands", [&] { PrivateDirectory::create(file); }, FileSystemError::Case::checkFailed },
    };
    for (const auto& c : cases) {
        const auto found = caseOfFailure(c.body);
        ASSERT_TRUE(found.has_value()) << c.name;
        // Variant equality compares the family first and then the case, so equal numbers from
        // different families do not match.
        EXPECT_TRUE(*found == c.expected) << c.name;
    }
}
