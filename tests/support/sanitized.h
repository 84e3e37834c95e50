#pragma once

// Whether this test program is built with AddressSanitizer (gcc says so by
// __SANITIZE_ADDRESS__, clang through __has_feature): its runs then cost
// two to three times the CPU, and the heaviest tests take fewer cases.
namespace yulden::e2e {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif
#else
inline constexpr bool kSanitized = false;
#endif

}  // namespace yulden::e2e
