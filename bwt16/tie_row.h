#pragma once
// Where the rotation quicksort (quicksort.h) leaves one entry, without
// sorting: for S = w^k the primary index is the row at which the quicksort
// leaves rotation 0 among its k identical copies.
//
// Identical rotations compare equal and distinct ones as their ranks in w,
// so the quicksort's own steps, run over integer keys K[x] = rank of
// rotation x, make the same swaps. Following only the range that holds the
// entry makes it a selection. Its pivot rule is fixed (the median of lo,
// mid and hi), so on its own it is quadratic on keys built against that
// rule (McIlroy, "A Killer Adversary for Quicksort", 1999). Once the plain
// scans have done a few times n steps, a tree of each block's least and
// greatest key lets the partition's scans jump over entries that stay in
// place; the scans find the same indices, so the swaps and the row are the
// same, and the whole selection costs O(n log n) at worst.

#include <cstddef>
#include <cstdint>

namespace bwt16::detail {

// Bytes of scratch the tree needs for n keys (16 bytes for each 64 keys,
// rounded up to a power of two: at most n/2 + 16), and what it takes beyond
// them to keep runs of 16 keys too (8 bytes for each 16 keys), which makes
// it faster.
size_t selection_scratch_bytes(uint32_t n);
size_t selection_parts_bytes(uint32_t n);

// Runs the quicksort's steps over K[0..n) (n >= 1), following the entry at
// index `at` (< n), and returns the index where it ends, and whether the scratch
// was written (its former contents are then lost). K is permuted. scratch
// (scratch_bytes of them, 4-byte aligned) is used once the plain scans'
// work passes `handover` steps; null, or fewer than
// selection_scratch_bytes(n) bytes, means plain scans throughout.
struct tie_row_result {
    uint32_t index;
    bool scratch_used;
};
tie_row_result tie_row(uint32_t* K, uint32_t n, uint32_t at, void* scratch, size_t scratch_bytes,
                       uint64_t handover);

// The handover the forward path uses: a few times n.
inline uint64_t default_handover(uint32_t n) { return 4 * uint64_t{n} + 4096; }

}  // namespace bwt16::detail
