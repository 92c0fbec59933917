#include "platform/lazylib/LazyLibrary.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// A library every Linux program can open, and one of its functions.
constexpr const char* kMath = "libm.so.6";
} // namespace

TEST(LazyLibraryTest, FunctionsAreTakenFromTheOpenedLibraryAndFailuresSayWhy)
{
    QvLazyLibrary math(kMath);
    ASSERT_TRUE(math.Open()) << math.Error();
    decltype(&::cbrt) pCbrt = nullptr;
    ASSERT_TRUE(math.Take("cbrt", pCbrt));
    EXPECT_DOUBLE_EQ(pCbrt(27.0), 3.0);
    EXPECT_TRUE(math.Error().empty());

    decltype(&::cbrt) pMissing = &::cbrt;
    EXPECT_FALSE(math.Take("no_such_function_here", pMissing));
    EXPECT_EQ(pMissing, nullptr);
    EXPECT_NE(math.Error().find("no_such_function_here"), std::string::npos);

    QvLazyLibrary absent("libqv-no-such-library.so.9");
    EXPECT_FALSE(absent.Open());
    EXPECT_NE(absent.Error().find("libqv-no-such-library.so.9"), std::string::npos);
    decltype(&::cbrt) pNever = &::cbrt;
    EXPECT_FALSE(absent.Take("cbrt", pNever));
    EXPECT_EQ(pNever, nullptr);
}
