#pragma once

// NUMBREL_ADDRESS_SANITIZER is 1 in a build with AddressSanitizer (GCC or clang), whose memory
// is not the program's alone: it reserves terabytes of address space, keeps freed memory in
// quarantine and maps shadow memory beside what the program touches. Tests that limit the
// address space or measure resident memory cannot run there.

#if defined(__SANITIZE_ADDRESS__)
#define NUMBREL_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define NUMBREL_ADDRESS_SANITIZER 1
#endif
#endif
