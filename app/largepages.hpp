#pragma once

#include <cstddef>

#if defined(__linux__)
#include <sys/mman.h>
#endif

// Linux is asked to back an array of the exact engine with pages of 2 MB (transparent huge
// pages are often lent only on request); elsewhere nothing is asked, and the engine runs the
// same.
inline void advisehugepages(void* start, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    madvise(start, bytes, MADV_HUGEPAGE);
#else
    static_cast<void>(start);
    static_cast<void>(bytes);
#endif
}
