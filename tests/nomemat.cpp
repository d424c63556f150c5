// Linked into a copy of the program to show what it does wherever memory runs out: the
// allocation of 4096 bytes or more that GAS_FAIL_ALLOCATION numbers (from 0) fails, every other
// one succeeds.
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

std::atomic<long> large{0}; // allocations of 4096 bytes or more so far

long failing() {
    static const long k = [] {
        const char* e = std::getenv("GAS_FAIL_ALLOCATION");
        return e != nullptr ? std::atol(e) : -1L;
    }();
    return k;
}

void* allocate(std::size_t size) {
    if (size >= 4096 && large++ == failing()) {
        throw std::bad_alloc();
    }
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}

// Aligned as asked: the exact engine takes its large arrays aligned to pages of 2 MB.
void* allocatealigned(std::size_t size, std::align_val_t align) {
    const auto a = static_cast<std::size_t>(align);
    if (size >= 4096 && large++ == failing()) {
        throw std::bad_alloc();
    }
    if (void* p = std::aligned_alloc(a, (size + a - 1) / a * a)) {
        return p;
    }
    throw std::bad_alloc();
}

} // namespace

void* operator new(std::size_t size, std::align_val_t align) {
    return allocatealigned(size, align);
}
void operator delete(void* p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}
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
