#pragma once
// What the sanitizers of this build check, for the code that must know: memory
// taken from the system directly has none of the allocator's guard zones
// around it (AddressSanitizer), and reads as written (MemorySanitizer), so
// their builds take all memory from the allocator. The one place that tells
// the compilers' ways of saying so apart.

namespace tessaly {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_HWADDRESS__)
inline constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(hwaddress_sanitizer)
inline constexpr bool kAddressSanitizer = true;
#else
inline constexpr bool kAddressSanitizer = false;
#endif
#else
inline constexpr bool kAddressSanitizer = false;
#endif

#if defined(__has_feature)
#if __has_feature(memory_sanitizer)
inline constexpr bool kMemorySanitizer = true;
#else
inline constexpr bool kMemorySanitizer = false;
#endif
#else
inline constexpr bool kMemorySanitizer = false;
#endif

// Whether every buffer must come from the allocator, where the sanitizer watches it.
inline constexpr bool kSanitizedHeap = kAddressSanitizer || kMemorySanitizer;

}  // namespace tessaly
