#!/usr/bin/env python3
"""libsais16's time in each phase, from a sampled profile of bench_race.

libsais16 has no phase timers, so its phases are told apart by the
functions its samples land in, in time order: level 0's stage 1 (its main
function, before anything else), the naming, the recursion (the 32-bit
functions, up to the last of them), the seeding of level 0's final scans
(its main function and the reconstruction of the LMS positions), the final
scans (its main function once more) and the copy of the last column. The
phase names are bwt16's, so the figures stand beside bench_race_phases'.

    perf record -e cpu-clock -F 4000 -o prof.data -- \\
        taskset -c 8 build-bench/bench/bench_race build-bench/text.utf16 64 --runs 3 text
    perf script -F time,ip,sym -i prof.data | bench/peer_phases.py 64

The argument is the size in MiB (symbols = MiB * 2^19), for ns a symbol.
Each run of libsais16 in the profile gives a line; bwt16's samples are
ignored. A phase's time is its samples times the sampling period.
"""

import sys

PHASES = ["stage1", "name", "reduced", "seed3", "final", "copy"]


def samples(stream):
    """(time, function) of each libsais16 sample, in time order."""
    out = []
    for line in stream:
        parts = line.split(None, 1)
        if len(parts) < 2:
            continue
        try:
            t = float(parts[0].rstrip(":"))
        except ValueError:
            continue
        sym = parts[1].strip()
        if "libsais16" in sym:
            out.append((t, sym.split("+")[0]))
    return out


def period(all_times):
    diffs = sorted(b - a for a, b in zip(all_times, all_times[1:]) if b > a)
    return diffs[len(diffs) // 2] if diffs else 0.0


def phase_of(fn, state):
    """The phase of a sample in function fn, given the run's state so far."""
    if "bwt_copy" in fn:
        return "copy"
    if "_32s" in fn:
        # The levels below reconstruct their LMS positions too: only the
        # reconstruction after the last of them is level 0's.
        state["recursed"] = True
        state["reconstructed"] = False
        return "reduced"
    main = "main_16u" in fn
    if not state["recursed"]:
        if main and state["phase"] in (None, "stage1"):
            return "stage1"
        return "name"
    if "reconstruct_lms" in fn:
        state["reconstructed"] = True
        return "seed3"
    if main:
        return "final" if state["reconstructed"] else "seed3"
    return state["phase"] or "reduced"


def runs(seq):
    """Splits the samples into runs of libsais16: a run ends at its copy."""
    run, out = [], []
    for t, fn in seq:
        if run and "bwt_copy" not in fn and "bwt_copy" in run[-1][1]:
            out.append(run)
            run = []
        run.append((t, fn))
    if run:
        out.append(run)
    return out


def main():
    mib = float(sys.argv[1]) if len(sys.argv) > 1 else 0.0
    seq = samples(sys.stdin)
    if not seq:
        sys.exit("no libsais16 samples in the profile")
    dt = period([t for t, _ in seq])
    n = mib * (1 << 19)
    print("libsais16, ns/sym:" if n else "libsais16, ms:", " ".join(PHASES), "sum")
    for run in runs(seq):
        state = {"phase": None, "recursed": False, "reconstructed": False}
        count = dict.fromkeys(PHASES, 0)
        for _, fn in run:
            state["phase"] = phase_of(fn, state)
            count[state["phase"]] += 1
        scale = 1e9 / n if n else 1e3
        cells = [count[p] * dt * scale for p in PHASES]
        print(" ".join("%s %.1f" % (p, c) for p, c in zip(PHASES, cells)), "sum %.1f" % sum(cells))


if __name__ == "__main__":
    main()
