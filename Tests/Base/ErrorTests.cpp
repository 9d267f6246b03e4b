#include "Base/Core/Error.h"

#include <gtest/gtest.h>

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
