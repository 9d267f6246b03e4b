#include "Base/Core/Error.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace vorlix;

TEST(Error, WhatCarriesTheDescriptionAndCancellationReadsAsStopped)
{
    GenericError error("disk is full");
    EXPECT_STREQ(error.what(), "disk is full");
    EXPECT_EQ(error.displayDescription(), "disk is full");

    CancelledError cancelled;
    EXPECT_EQ(cancelled.description(), "Cancelled");
    EXPECT_EQ(cancelled.displayDescription(), "stopped");
}

namespace {

class WrappingError : public Error {
public:
    explicit WrappingError(std::exception_ptr inner) : Error(std::move(inner)) { }
    std::string description() const override { return "wrapper"; }
};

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
        if (const auto* e = exceptionIn(c.error)) {
            EXPECT_EQ(isCancellation(*e), c.isStop) << c.name;
        }
    }
}

TEST(Error, UnderlyingIsTheOneChainAndFindsTheFirstMatchingLink)
{
    const auto inner = std::make_exception_ptr(GenericError("inner"));
    const WrappingError outer(inner);
    EXPECT_EQ(outer.underlying(), inner);
    EXPECT_EQ(GenericError("alone").underlying(), nullptr);

    const auto chain = std::make_exception_ptr(WrappingError(nestedInStd(inner)));
    const auto* found = findInChain<GenericError>(chain);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->description(), "inner");
    EXPECT_EQ(findInChain<CancelledError>(chain), nullptr);
    EXPECT_NE(findInChain<WrappingError>(chain), nullptr);
}
