// Linked into a copy of the program to show what it does wherever memory runs out: the
// allocation of 4096 bytes or more that GAS_FAIL_ALLOCATION numbers (from 0) fails, every other
// one succeeds.
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

std::atomic<long> large{0}; // allocations of 4096 bytes or more so far

void* allocate(std::size_t size) {
    static const long failing = [] {
        const char* k = std::getenv("GAS_FAIL_ALLOCATION");
        return k != nullptr ? std::atol(k) : -1L;
    }();
    if (size >= 4096 && large++ == failing) {
        throw std::bad_alloc();
    }
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}

} // namespace

void* operator new(std::size_t size) {
    return allocate(size);
}
void* operator new[](std::size_t size) {
    return allocate(size);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
