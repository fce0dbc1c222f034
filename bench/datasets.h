#pragma once
// Benchmark inputs, deterministic, and a way to time one method in a child
// process of its own so that each has its own peak resident size.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace bench {

using symbols = std::vector<uint16_t>;

// Names: zeros, pair, near_periodic, run (one symbol, then a run of
// another), random, audio, text (which needs
// text_path: a UTF-16LE file, repeated or cut to n symbols), mixed (audio,
// text and executables in turn), adversary (a root ordered against the
// selection, repeated: about n symbols; cached beside text_path), crafted
// (a transform whose cycle passes the first row of every stride of n/32768
// rows in its first 32768 steps: n rounded down to a multiple of 32768), and
// the families whose reduced problems are sorted in place (tests/families.h):
// interleaved, stereo, low_high, distinct_pairs, deep, copied_third.
symbols make_dataset(const std::string& name, size_t n, const std::string& text_path);

struct measure {
    bool finished;     // false: timed out or failed
    double seconds;    // wall time of the timed part
    double peak_mib;   // the child's peak resident size
};

// Runs fn in a forked child; fn returns the seconds of its timed part.
// A child still running after timeout_s is killed.
measure in_child(const std::function<double()>& fn, double timeout_s);

// The best of `runs` in_child measurements: the machine is shared, and the
// least disturbed run is the fairest figure.
measure best_in_child(const std::function<double()>& fn, double timeout_s, int runs);

// Runs a program with arguments as a child, stdout discarded: the whole
// run's wall time and the program's own peak resident size.
measure run_program(const std::string& program, const std::vector<std::string>& args,
                    double timeout_s, int runs = 1);

// From here on run_program starts programs from a small process forked
// now, so that their peak resident size is their own and not the caller's
// (call it before loading inputs).
void start_launcher();

double now();

}  // namespace bench
