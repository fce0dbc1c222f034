#pragma once
// The barrier at which the split scans' threads meet between the steps of
// each block (split_scan.cpp, split_name.cpp).

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "bwt16/workers.h"

namespace bwt16::detail {
// Internal to each scan's file, as these were when one file held them: so
// compiled, the barrier's sleep leaves no out-of-line standard-library
// lock code in the library's exported names.
namespace {

// The pauses a thread spins at a barrier before it sleeps: 4096 are
// 120 us on this machine (30 ns a pause), past the tens of microseconds
// by which the threads' steps of a block differ; a woken thread lost
// more than that. (Spinning a millisecond lost heavily whenever another
// process wanted one of the cores.)
constexpr uint32_t barrier_spins = 4096;

// A barrier for the team: spinning a while, then asleep.
struct team_barrier {
    uint32_t parties = 1;
    uint32_t spins = barrier_spins;
    alignas(64) std::atomic<uint32_t> arrived{0};
    alignas(64) std::atomic<uint32_t> round{0};
    std::atomic<uint32_t> sleepers{0};
    std::mutex lock;
    std::condition_variable wake;
};

// Returns once all b.parties threads have arrived (each calls it once a
// round); the last to arrive lets the others go.
void arrive_and_wait(team_barrier& b)
{
    uint32_t r = b.round.load(std::memory_order_acquire);
    if (b.arrived.fetch_add(1, std::memory_order_acq_rel) + 1 == b.parties) {
        b.arrived.store(0, std::memory_order_relaxed);
        b.round.fetch_add(1);
        if (b.sleepers.load() != 0) {
            { std::lock_guard<std::mutex> hold(b.lock); }
            b.wake.notify_all();
        }
        return;
    }
    wait_for_change(b.round, r, b.spins, b.sleepers, b.lock, b.wake);
}

}  // namespace
}  // namespace bwt16::detail
