#pragma once
// ORVANE_TARGET_CLONES("avx2", "default"): a function compiled for each
// instruction set named, the program picking one when it loads (through an
// ifunc resolver). Under ThreadSanitizer that resolver runs instrumented
// before the sanitizer's runtime is set up and the program dies before main,
// so such builds keep the default version only.
#if defined(__SANITIZE_THREAD__)
#define ORVANE_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ORVANE_THREAD_SANITIZER 1
#endif
#endif

#ifdef ORVANE_THREAD_SANITIZER
#define ORVANE_TARGET_CLONES(...)
#else
#define ORVANE_TARGET_CLONES(...) __attribute__((target_clones(__VA_ARGS__)))
#endif
