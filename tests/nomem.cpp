// Linked into a copy of the program to show what it does when the particle arrays cannot
// be had: every array allocation fails.
#include <cstddef>
#include <new>

void* operator new[](std::size_t) {
    throw std::bad_alloc();
}
