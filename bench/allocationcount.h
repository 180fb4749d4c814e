// Counts the calls of the global operator new, which the benchmark binary replaces: allocations on a path that
// must not allocate show up as a counter.
//
// The replaced operator new is the one place every C++ allocation of the process passes, and it can reach
// nothing but globals: a flag and a counter are the benchmarks' only global state. Qt's containers and GLib
// allocate with malloc directly, which this count does not see; posted events are allocated with new and are
// counted.
#pragma once

#include <atomic>
#include <cstdint>

extern std::atomic<bool> g_countAllocations;
extern std::atomic<std::uint64_t> g_allocations;

// Counts the allocations of the scope it lives in; pause() and resume() leave out untimed work.
class AllocationCount {
public:
    AllocationCount() : m_start(g_allocations.load()) { g_countAllocations = true; }
    ~AllocationCount() { g_countAllocations = false; }
    AllocationCount(const AllocationCount&) = delete;
    AllocationCount& operator=(const AllocationCount&) = delete;

    static void pause() { g_countAllocations = false; }
    static void resume() { g_countAllocations = true; }
    [[nodiscard]] std::uint64_t count() const { return g_allocations.load() - m_start; }

private:
    std::uint64_t m_start;
};
