#include "platform/lazylib/LazyLibrary.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// A library every Linux program can open, and one of its functions.
constexpr const char* kMath = "libm.so.6";

struct MathApi
{
    decltype(&::cbrt) cbrt = nullptr;
    decltype(&::hypot) hypot = nullptr;
};

int s_nTaken = 0;

bool TakeMath(QvLazyLibrary& library, MathApi& api)
{
    ++s_nTaken;
    return library.Take("cbrt", api.cbrt) && library.Take("hypot", api.hypot);
}

struct MissingApi
{
    decltype(&::cbrt) missing = nullptr;
};

bool TakeMissing(QvLazyLibrary& library, MissingApi& api)
{
    return library.Take("no_such_function_here", api.missing);
}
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

// A table is filled once, by the first call; one that cannot be filled stays null and says why.
TEST(LazyLibraryTest, ATableIsFilledOnceOrNeverAndSaysWhy)
{
    std::string strError;
    const MathApi* pMath = QvLazyApi<MathApi, TakeMath>(kMath, &strError);
    ASSERT_NE(pMath, nullptr) << strError;
    EXPECT_DOUBLE_EQ(pMath->hypot(3.0, 4.0), 5.0);
    EXPECT_EQ((QvLazyApi<MathApi, TakeMath>(kMath)), pMath);
    EXPECT_EQ(s_nTaken, 1);

    EXPECT_EQ((QvLazyApi<MissingApi, TakeMissing>(kMath, &strError)), nullptr);
    EXPECT_NE(strError.find("no_such_function_here"), std::string::npos);
    strError.clear();
    EXPECT_EQ((QvLazyApi<MissingApi, TakeMissing>(kMath, &strError)), nullptr);
    EXPECT_FALSE(strError.empty());
}
