#pragma once
// The forward's threads: how many a call may take, and a team started for
// one piece of work, where a thread the system refuses means fewer workers.

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace bwt16::detail {

// The most threads the forward runs on, the caller's included.
constexpr uint32_t max_forward_threads = 8;

// The threads a forward takes under a caller's cap (0: no cap of the
// caller's): at most the process's cores (usable_cores) and
// max_forward_threads, at most cap when it is nonzero, at least 1.
// Starts nothing; reads the process's CPU affinity.
uint32_t forward_threads(unsigned cap);

// Runs lead(team) on the calling thread and work() on each of up to
// threads - 1 threads started for it (threads is clamped to
// max_forward_threads). team counts the caller and the threads that did
// start: a thread the system refuses is not retried, the team is merely
// smaller (team 1: none started). lead must bring every work() to its end,
// also when it does none of the work itself. Returns once lead has returned
// and every started thread has ended. Allocates only the threads.
template <class Lead, class Work>
void run_team(uint32_t threads, Lead&& lead, Work&& work)
{
    std::thread pool[max_forward_threads];
    uint32_t team = 1;
    for (; team < std::min(threads, max_forward_threads); ++team) {
        try {
            pool[team] = std::thread([&work] { work(); });
        } catch (...) {
            break;
        }
    }
    lead(team);
    for (uint32_t t = 1; t < team; ++t)
        pool[t].join();
}

// One turn of a thread that waits on another, spinning: the processor's
// pause where it has one, else a yield.
inline void spin_pause()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
}

// Waits until word no longer holds seen (acquire): first spinning, up to
// spins pauses, as a team's step takes tens of microseconds; then asleep
// on wake under lock, counted in sleepers, so that the thread that moves
// word notifies (taking lock first) only when someone sleeps.
inline void wait_for_change(const std::atomic<uint32_t>& word, uint32_t seen, uint32_t spins,
                            std::atomic<uint32_t>& sleepers, std::mutex& lock,
                            std::condition_variable& wake)
{
    for (uint32_t k = 0; k < spins; ++k) {
        if (word.load(std::memory_order_acquire) != seen)
            return;
        spin_pause();
    }
    sleepers.fetch_add(1);
    {
        std::unique_lock<std::mutex> hold(lock);
        while (word.load() == seen)
            wake.wait(hold);
    }
    sleepers.fetch_sub(1);
}

}  // namespace bwt16::detail
