/*
 * Fills a three-row matrix and checks that element access, the flat list and the printed text
 * agree on one layout.
 */
#include "Foundation/Diff/LowerTriangularMatrix.h"

#include <gtest/gtest.h>

#include <string>

namespace vorlix {
namespace {

TEST(LowerTriangularMatrix, KeepsItsRowsOneAfterAnotherAndDescribesItselfAsThem)
{
    LowerTriangularMatrix<int> matrix;
    for (int row = 0; row < 3; ++row)
        matrix.appendRow(row);
    matrix(1, 1) = 5;
    matrix(2, 0) = 7;
    EXPECT_EQ(matrix.dimension, 3);
    // Row r starts at r·(r+1)/2 of the one list.
    const auto flat = matrix.rowMajorOrder();
    ASSERT_EQ(flat.count(), 6);
    EXPECT_EQ(flat[2], 5);
    EXPECT_EQ(flat[3], 7);
    // Row 2 was filled with 2 before its first entry became 7, hence [7, 2, 2].
    EXPECT_EQ(matrix.description([](int entry) { return std::to_string(entry); }), "[[0], [1, 5], [7, 2, 2]]");
    EXPECT_EQ(LowerTriangularMatrix<int>().description([](int entry) { return std::to_string(entry); }), "[]");
}

} // namespace
} // namespace vorlix
