#pragma once

namespace yulden::e2e {

// Whether this program is built with AddressSanitizer: GCC says so by
// __SANITIZE_ADDRESS__, clang by __has_feature.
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

// The fault matrices take every `kSampleStep`-th case there: each stretch of
// what they cut into (the file changes of a unit, the calls of a recovery,
// of a first visit) is still cut in, under the sanitizers' eyes, while the
// plain build cuts at every one.
inline constexpr int kSampleStep = kSanitized ? 3 : 1;

}  // namespace yulden::e2e
