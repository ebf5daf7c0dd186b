// How long the tests wait for a program before they give up, longer in sanitized builds.
#pragma once

// AddressSanitizer makes every program of the build several times slower, Qt's
// start-up with its fonts and plugins most of all; a bound that only keeps a broken
// run from waiting forever is stretched by this factor there, so that a sanitized
// run fails on what the test checks and not on the clock. What is asserted stays the
// same; only the time allowed for it grows.
//
//     QTest::qWaitFor(check, ScaledWait(10000));
#if defined(__SANITIZE_ADDRESS__)
#define DUMPERO_TESTS_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DUMPERO_TESTS_SANITIZED 1
#endif
#endif

#ifdef DUMPERO_TESTS_SANITIZED
inline constexpr int kWaitFactor = 5;
#else
inline constexpr int kWaitFactor = 1;
#endif

// `ms` milliseconds, stretched where the build is sanitized.
constexpr int ScaledWait(int ms)
{
    return ms * kWaitFactor;
}
