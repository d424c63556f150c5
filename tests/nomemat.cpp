// Linked into a copy of the program to show what it does wherever memory runs out: the
// allocation of 4096 bytes or more that GAS_FAIL_ALLOCATION numbers (from 0) fails, every other
// one succeeds.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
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
    // over malloc, as every C library has it (MinGW's lacks aligned_alloc): the block's own
    // start kept just before the aligned address, for the aligned delete
    void* const block = std::malloc(size + a + sizeof(void*));
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    char* const first = static_cast<char*>(block) + sizeof(void*);
    void* const p = first + (a - reinterpret_cast<std::uintptr_t>(first) % a) % a;
    std::memcpy(static_cast<char*>(p) - sizeof(void*), &block, sizeof(void*));
    return p;
}

void freealigned(void* p) noexcept {
    if (p != nullptr) {
        void* block = nullptr;
        std::memcpy(&block, static_cast<char*>(p) - sizeof(void*), sizeof(void*));
        std::free(block);
    }
}

} // namespace

void* operator new(std::size_t size, std::align_val_t align) {
    return allocatealigned(size, align);
}
void operator delete(void* p, std::align_val_t) noexcept {
    freealigned(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
    freealigned(p);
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
