// Whether the tests, and so the program they test, are built with a
// sanitizer, which needs more memory and stack than the tight limits of
// some tests, takes malloc for its own, and runs the code many times
// slower. GCC says so in macros of its own, Clang through __has_feature.
#pragma once

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TOBRENZEL_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) ||                         \
    __has_feature(memory_sanitizer)
#define TOBRENZEL_SANITIZED 1
#endif
#endif
