/*
 * Replaces the global new and delete operators so that allocations can be counted. The new forms
 * go through countedAlloc or countedAlignedAlloc, which raise the counter while the flag is on and
 * then take the memory from the C library. The delete forms hand it back with free and count
 * nothing.
 */
#include "allocationcount.h"

#include <cstdlib>
#include <new>

// --- counting allocator -----------------------------------------------------------------------------------
//
// The replaced global operator new is the one place every C++ allocation of the process passes, and it can
// reach nothing but globals: these two are the bench's only global state. Counting is on only while a
// benchmark's measured loop runs (AllocationCount).

std::atomic<bool> g_countAllocations{false};
// Counts requests, not bytes. A request is added before the memory is asked for, so a failed one
// counts too.
std::atomic<std::uint64_t> g_allocations{0};

namespace {

void* countedAlloc(std::size_t size) {
    if (g_countAllocations.load(std::memory_order_relaxed)) {
        // Relaxed order is enough: the addition stays atomic across threads, and no other data is
        // published through the counter.
        g_allocations.fetch_add(1, std::memory_order_relaxed);
    }
    // malloc(0) may return null, which orThrow would report as out of memory.
    return std::malloc(size == 0 ? 1 : size);
}

void* countedAlignedAlloc(std::size_t size, std::align_val_t alignment) {
    if (g_countAllocations.load(std::memory_order_relaxed)) {
        g_allocations.fetch_add(1, std::memory_order_relaxed);
    }
    // The size is rounded up: 100 bytes at alignment 64 become 128.
    const auto align = static_cast<std::size_t>(alignment);
    // aligned_alloc wants a size that is a multiple of the alignment.
    return std::aligned_alloc(align, (size + align - 1) / align * align);
}

// Turns null into the exception that the throwing forms of new must raise.
void* orThrow(void* p) {
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    return p;
}

}  // namespace

void* operator new(std::size_t size) {
    return orThrow(countedAlloc(size));
}
void* operator new[](std::size_t size) {
    return orThrow(countedAlloc(size));
}
// The nothrow forms skip orThrow and return null on failure; an exception leaving a noexcept
// function would end the process.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return countedAlloc(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return countedAlloc(size);
}
void* operator new(std::size_t size, std::align_val_t align) {
    return orThrow(countedAlignedAlloc(size, align));
}
void* operator new[](std::size_t size, std::align_val_t align) {
    return orThrow(countedAlignedAlloc(size, align));
}
void* operator new(std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
    return countedAlignedAlloc(size, align);
}
void* operator new[](std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
    return countedAlignedAlloc(size, align);
}
// free accepts blocks from both malloc and aligned_alloc, so every delete form can share it. New
// and delete must stay replaced together to keep that pairing.
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
// A nothrow new expression calls this form when the object's constructor throws.
void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    std::free(p);
}
