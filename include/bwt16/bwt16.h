/*
 * The transform of 16-bit symbols and its inverse, for C (C99 and later)
 * and any language that calls C. The same code and results as the C++
 * API (<bwt16/transform.h>, <bwt16/inverse_transform.h>), and exactly the
 * files' contents the programs write and read: a last column and its
 * primary index.
 *
 *   uint16_t last[3];
 *   int32_t index;
 *   if (bwt16_forward(in, last, 3, &index) != 0) ...   (in: 3 symbols)
 *   if (bwt16_inverse(last, index, back, 3) != 0) ...  (back: 3 symbols)
 *
 * Every function returning int returns a bwt16_result: 0 (BWT16_OK) for
 * success, or one of the error values below. Nothing here prints, exits,
 * or keeps state between calls; calls on different buffers may run at the
 * same time from any threads. Buffers given as input and output to one
 * call may not overlap. A pointer may be null only where it has no
 * elements (n = 0 for the symbols, a size of 0 for a work table) and for
 * the options; a null index pointer, or a null pointer with elements, is
 * BWT16_NULL_POINTER and nothing is touched. Symbols are in host order.
 */
#ifndef BWT16_BWT16_H
#define BWT16_BWT16_H

#include <stddef.h>
#include <stdint.h>

#include "bwt16/version.h"

#ifndef BWT16_API
#if defined(__GNUC__)
#define BWT16_API __attribute__((visibility("default")))
#else
#define BWT16_API
#endif
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Largest symbol count the format holds, 2^30 - 1. */
#define BWT16_MAX_SYMBOLS ((size_t)0x3FFFFFFF)

typedef enum bwt16_result {
    BWT16_OK = 0,
    BWT16_SIZE_MISMATCH = 1, /* a work table or scratch of the wrong size */
    BWT16_TOO_LONG = 2,      /* n > BWT16_MAX_SYMBOLS */
    BWT16_INDEX_RANGE = 3,   /* primary index outside 0..n-1 (n >= 1) */
    BWT16_NO_MEMORY = 4,     /* a work table could not be allocated */
    BWT16_NULL_POINTER = 5   /* a pointer that must not be null was */
} bwt16_result;

/*
 * The name of a result, "ok", "size_mismatch", "too_long", "index_range",
 * "no_memory" or "null_pointer"; "unknown" for any other value. A static
 * string, never null.
 */
BWT16_API const char *bwt16_result_name(int result);

/* The library's version as "MAJOR.MINOR.PATCH": BWT16_VERSION_STRING of
 * the library that is linked, which may be newer than the header's. */
BWT16_API const char *bwt16_version(void);

/*
 * Settings of one call. Zero-initialise it (bwt16_options o = {0};) and
 * set what you need; a null pointer instead means every default.
 *   threads: the most threads the call runs on, the caller's included;
 *            0 for the default. 1 starts no thread, k at most k - 1.
 * The forward by default runs on the caller's thread alone and starts no
 * thread below 32 Mi symbols or on fewer than 4 cores, and else as under a
 * cap of the process's cores; under a cap k >= 2 parts of its sort run on
 * up to k threads (at most 8, as many as the process's cores), with k MiB
 * more memory for the call (refused threads or memory mean fewer threads,
 * never a failure);
 * the inverse by default runs on at most 8 threads, as
 * many as the process's cores, and on one below 4 Mi symbols. The output is the same
 * under any setting.
 */
typedef struct bwt16_options {
    unsigned threads;
} bwt16_options;

/*
 * Forward transform of in[0..n) into out[0..n), the last column, and
 * *index, the primary index (0 for n = 0). Allocates about 4 bytes a
 * symbol for the call (bwt16_forward_work_size(n) entries), released
 * before it returns.
 * Results: BWT16_OK; BWT16_NULL_POINTER (index null, or in or out null
 * with n > 0); BWT16_TOO_LONG; BWT16_NO_MEMORY.
 * After a failure *index is as it came, and out either as it came or a
 * copy of in.
 */
BWT16_API int bwt16_forward(const uint16_t *in, uint16_t *out, size_t n, int32_t *index);
BWT16_API int bwt16_forward_opt(const uint16_t *in, uint16_t *out, size_t n, int32_t *index,
                                const bwt16_options *options);

/*
 * Work entries with which bwt16_forward_inplace allocates nothing on usual
 * input: n and 192 Ki more, for n up to BWT16_MAX_SYMBOLS (a longer
 * input is refused by the call whatever the work).
 */
BWT16_API size_t bwt16_forward_work_size(size_t n);

/*
 * In place: symbols[0..n) becomes its last column, *index the primary
 * index. work holds work_size entries: either exactly n, and the call
 * then allocates 768 KiB, or at least bwt16_forward_work_size(n), and it
 * allocates nothing, on any input. work is overwritten.
 * Results: BWT16_OK; BWT16_NULL_POINTER; BWT16_TOO_LONG;
 * BWT16_SIZE_MISMATCH (work_size neither n nor at least
 * bwt16_forward_work_size(n)); BWT16_NO_MEMORY.
 * After a failure *index and symbols are as they came.
 */
BWT16_API int bwt16_forward_inplace(uint16_t *symbols, size_t n, uint32_t *work,
                                    size_t work_size, int32_t *index);
BWT16_API int bwt16_forward_inplace_opt(uint16_t *symbols, size_t n, uint32_t *work,
                                        size_t work_size, int32_t *index,
                                        const bwt16_options *options);

/*
 * Inverse transform of the last column in[0..n) with its primary index:
 * out[0..n) receives the symbols in their first order. Any last column
 * with an index in 0..n-1 gives n symbols; for n = 0 any index is
 * accepted. Allocates about 6 bytes a symbol
 * for the call, released before it returns.
 * Results: BWT16_OK; BWT16_NULL_POINTER (in or out null with n > 0);
 * BWT16_TOO_LONG; BWT16_INDEX_RANGE; BWT16_NO_MEMORY.
 * After a failure out is as it came, or holds a copy of in
 * (BWT16_INDEX_RANGE).
 */
BWT16_API int bwt16_inverse(const uint16_t *in, int32_t index, uint16_t *out, size_t n);
BWT16_API int bwt16_inverse_opt(const uint16_t *in, int32_t index, uint16_t *out, size_t n,
                                const bwt16_options *options);

/* Scratch symbols that bwt16_inverse_inplace needs for n symbols: n and
 * a few MiB. */
BWT16_API size_t bwt16_inverse_scratch_size(size_t n);

/*
 * In place: symbols[0..n), a last column, becomes the symbols in their
 * first order. table holds exactly table_size = n entries, scratch at
 * least bwt16_inverse_scratch_size(n) symbols; both are work, their
 * contents undefined afterwards. Allocates nothing.
 * Results: BWT16_OK; BWT16_NULL_POINTER; BWT16_TOO_LONG;
 * BWT16_SIZE_MISMATCH (table_size != n, or scratch too small);
 * BWT16_INDEX_RANGE.
 * After a failure symbols, table and scratch are as they came.
 */
BWT16_API int bwt16_inverse_inplace(uint16_t *symbols, size_t n, int32_t index,
                                    uint32_t *table, size_t table_size, uint16_t *scratch,
                                    size_t scratch_size);
BWT16_API int bwt16_inverse_inplace_opt(uint16_t *symbols, size_t n, int32_t index,
                                        uint32_t *table, size_t table_size,
                                        uint16_t *scratch, size_t scratch_size,
                                        const bwt16_options *options);

#ifdef __cplusplus
}
#endif

#endif
