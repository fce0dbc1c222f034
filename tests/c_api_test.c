/*
 * The C interface from a C99 program: the programs' worked results in
 * every form, round trips, and each error value with the outputs left as
 * they came. Prints each failed check and ends with status 1 if any.
 */
#include <bwt16/bwt16.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* CHECK adds to this shared counter and carries on, so one run reports each failed condition, and
   main turns a total above zero into status 1. main feeds small inputs with their known last
   column and index to check_worked, which sends them through the forward and inverse calls; the
   round trip, the error values and the names follow. Indexes and outputs are set to marker values
   such as -5 and 7 before calls, so a result that was not stored, or a write by a refused call,
   shows up. */
static int failures = 0;

/* The do/while wrapper makes this one statement, so it can stand unbraced under a for loop. The
   condition often holds the call under test, so it must be evaluated in each build, unlike assert
   under NDEBUG. A failure does not return: code that depends on the condition needs its own guard. */
#define CHECK(cond)                                                  \
    do {                                                             \
        if (!(cond)) {                                               \
            fprintf(stderr, "%s:%d: %s\n", __FILE__, __LINE__, #cond); \
            ++failures;                                              \
        }                                                            \
    } while (0)

/* Only the first n entries of in and last count. The rest are padding that keeps whole-array
   copies in bounds. */
struct worked_case {
    size_t n;
    uint16_t in[3], last[3];
    int32_t index;
};

/* Each case through the allocating forms, both in-place work sizes, and
 * the in-place inverse, with and without options. */
static void check_worked(const struct worked_case *c)
{
    uint16_t out[3] = {0}, back[3] = {0}, inplace[3];
    /* Static because 196611 entries of 4 bytes, about 786 KB, are a lot for a stack. The three
       extra entries cover the longest case. */
    static uint32_t work[3 + 196608];
    uint32_t table[3];
    uint16_t *scratch;
    size_t scratch_size = bwt16_inverse_scratch_size(c->n);
    int32_t index = -5;
    bwt16_options one = {1};

    CHECK(bwt16_forward(c->in, out, c->n, &index) == BWT16_OK);
    CHECK(memcmp(out, c->last, c->n * 2) == 0 && index == c->index);
    /* Reset so that the next check can't pass on the index the previous call stored. */
    index = -5;
    CHECK(bwt16_forward_opt(c->in, out, c->n, &index, &one) == BWT16_OK);
    CHECK(memcmp(out, c->last, c->n * 2) == 0 && index == c->index);

    CHECK(bwt16_forward_work_size(c->n) == c->n + 196608);
    /* The in-place calls overwrite their input, so the symbols are copied in again before each
       one. */
    memcpy(inplace, c->in, sizeof inplace);
    index = -5;
    /* This passes n entries of work, the smaller accepted size; the call after it passes the full
       bwt16_forward_work_size. */
    CHECK(bwt16_forward_inplace(inplace, c->n, work, c->n, &index) == BWT16_OK);
    CHECK(memcmp(inplace, c->last, c->n * 2) == 0 && index == c->index);
    memcpy(inplace, c->in, sizeof inplace);
    index = -5;
    CHECK(bwt16_forward_inplace_opt(inplace, c->n, work, bwt16_forward_work_size(c->n), &index,
                                    NULL) == BWT16_OK);
    CHECK(memcmp(inplace, c->last, c->n * 2) == 0 && index == c->index);

    CHECK(bwt16_inverse(c->last, c->index, back, c->n) == BWT16_OK);
    CHECK(memcmp(back, c->in, c->n * 2) == 0);
    /* Cleared so that the second inverse can't match on what the first one left. */
    memset(back, 0, sizeof back);
    CHECK(bwt16_inverse_opt(c->last, c->index, back, c->n, &one) == BWT16_OK);
    CHECK(memcmp(back, c->in, c->n * 2) == 0);

    /* The scratch size counts 16-bit entries, so doubling it gives bytes. */
    scratch = malloc(scratch_size * 2);
    CHECK(scratch != NULL && scratch_size >= c->n);
    /* CHECK only records a failed allocation, so the function must leave before the pointer is
       used. */
    if (!scratch)
        return;
    memcpy(inplace, c->last, sizeof inplace);
    CHECK(bwt16_inverse_inplace(inplace, c->n, c->index, table, c->n, scratch, scratch_size) ==
          BWT16_OK);
    CHECK(memcmp(inplace, c->in, c->n * 2) == 0);
    memcpy(inplace, c->last, sizeof inplace);
    CHECK(bwt16_inverse_inplace_opt(inplace, c->n, c->index, table, c->n, scratch, scratch_size,
                                    &one) == BWT16_OK);
    CHECK(memcmp(inplace, c->in, c->n * 2) == 0);
    free(scratch);
}

/* 50,000 symbols of a small generator through the allocating forms. */
static void check_round_trip(void)
{
    /* An enum constant, because a const int can't size a static array in C99. */
    enum { n = 50000 };
    static uint16_t in[n], last[n], back[n];
    uint32_t x = 12345;
    int32_t index = -1;
    size_t k;
    for (k = 0; k < n; ++k) {
        /* Unsigned 32-bit arithmetic wraps, so the sequence is the same on each run. The high half
           is used because the low bits of such a generator repeat after short periods. */
        x = x * 1103515245u + 12345u;
        in[k] = (uint16_t)(x >> 16);
    }
    CHECK(bwt16_forward(in, last, n, &index) == 0);
    CHECK(index >= 0 && index < n);
    CHECK(bwt16_inverse(last, index, back, n) == 0);
    CHECK(memcmp(back, in, sizeof in) == 0);
}

/* Every error value, each with the outputs as they came. */
static void check_errors(void)
{
    const uint16_t three[3] = {1, 2, 3};
    uint16_t out[3] = {7, 7, 7}, sym[3] = {1, 2, 3};
    const uint16_t sevens[3] = {7, 7, 7};
    uint32_t work[3], table[4];
    uint16_t scratch[8];
    int32_t index = -5;
    /* For three symbols the valid rows are 0..2: -1 and 3 lie just outside, the other two are the
       ends of int32_t. The minimum is written as a subtraction because 2147483648 doesn't fit in a
       32-bit int. */
    int32_t bad[4] = {-1, 3, 0x7FFFFFFF, -0x7FFFFFFF - 1};
    size_t k, too_long = BWT16_MAX_SYMBOLS + 1;

    /* Null pointers with elements, and a null index. */
    CHECK(bwt16_forward(NULL, out, 3, &index) == BWT16_NULL_POINTER);
    CHECK(bwt16_forward(three, NULL, 3, &index) == BWT16_NULL_POINTER);
    CHECK(bwt16_forward(three, out, 3, NULL) == BWT16_NULL_POINTER);
    /* A null index is refused even with no symbols, where null symbol pointers are accepted. */
    CHECK(bwt16_forward(NULL, NULL, 0, NULL) == BWT16_NULL_POINTER);
    CHECK(bwt16_forward_inplace(NULL, 3, work, 3, &index) == BWT16_NULL_POINTER);
    CHECK(bwt16_forward_inplace(sym, 3, NULL, 3, &index) == BWT16_NULL_POINTER);
    CHECK(bwt16_forward_inplace(sym, 3, work, 3, NULL) == BWT16_NULL_POINTER);
    CHECK(bwt16_inverse(NULL, 0, out, 3) == BWT16_NULL_POINTER);
    CHECK(bwt16_inverse(three, 0, NULL, 3) == BWT16_NULL_POINTER);
    /* The scratch size of 8 is refused as a mismatch further down, so these calls also fix the
       order: null pointers are reported first. */
    CHECK(bwt16_inverse_inplace(NULL, 3, 0, table, 3, scratch, 8) == BWT16_NULL_POINTER);
    CHECK(bwt16_inverse_inplace(sym, 3, 0, NULL, 3, scratch, 8) == BWT16_NULL_POINTER);
    CHECK(bwt16_inverse_inplace(sym, 3, 0, table, 3, NULL, 8) == BWT16_NULL_POINTER);
    /* One element is already elements. */
    CHECK(bwt16_forward(NULL, out, 1, &index) == BWT16_NULL_POINTER);
    CHECK(bwt16_forward_inplace(sym, 1, NULL, 1, &index) == BWT16_NULL_POINTER);
    CHECK(bwt16_inverse(three, 0, NULL, 1) == BWT16_NULL_POINTER);
    CHECK(bwt16_inverse_inplace(sym, 1, 0, table, 1, NULL, 1) == BWT16_NULL_POINTER);
    CHECK(memcmp(out, sevens, sizeof out) == 0 && memcmp(sym, three, sizeof sym) == 0);
    CHECK(index == -5);

    /* No symbols: null is fine, and any index for the inverse. */
    CHECK(bwt16_forward(NULL, NULL, 0, &index) == BWT16_OK && index == 0);
    index = -5;
    CHECK(bwt16_forward_inplace(NULL, 0, NULL, 0, &index) == BWT16_OK && index == 0);
    CHECK(bwt16_inverse(NULL, -7, NULL, 0) == BWT16_OK);

    /* Work tables of the wrong size. */
    index = -5;
    CHECK(bwt16_forward_inplace(sym, 3, work, 2, &index) == BWT16_SIZE_MISMATCH);
    CHECK(bwt16_inverse_inplace(sym, 3, 0, table, 4, scratch, 8) == BWT16_SIZE_MISMATCH);
    /* The table has its right length here, so the scratch size is what gets refused. */
    CHECK(bwt16_inverse_inplace(sym, 3, 0, table, 3, scratch, 8) == BWT16_SIZE_MISMATCH);
    CHECK(memcmp(sym, three, sizeof sym) == 0 && index == -5);

    /* Past the format: refused before any symbol is read. */
    CHECK(bwt16_forward(three, out, too_long, &index) == BWT16_TOO_LONG);
    /* A work length of 3 doesn't fit this count either, so too long must be reported before a size
       mismatch. */
    CHECK(bwt16_forward_inplace(sym, too_long, work, 3, &index) == BWT16_TOO_LONG);
    CHECK(bwt16_inverse(three, 0, out, too_long) == BWT16_TOO_LONG);
    CHECK(bwt16_inverse_inplace(sym, too_long, 0, table, 3, scratch, 8) == BWT16_TOO_LONG);
    CHECK(memcmp(out, sevens, sizeof out) == 0 && memcmp(sym, three, sizeof sym) == 0);
    CHECK(index == -5);

    for (k = 0; k < 4; ++k) {
        CHECK(bwt16_inverse(three, bad[k], out, 3) == BWT16_INDEX_RANGE);
        CHECK(bwt16_inverse_opt(three, bad[k], out, 3, NULL) == BWT16_INDEX_RANGE);
    }
}

/* The result values are tied to the names by position, 0 to 5, so reordering them fails here. The
   version string is rebuilt from its three numbers, then compared with what the library returns,
   so that header and library can't drift apart. */
static void check_names_and_version(void)
{
    const char *names[] = {"ok", "size_mismatch", "too_long", "index_range", "no_memory",
                           "null_pointer"};
    char expected[32];
    int r;
    for (r = 0; r < 6; ++r)
        CHECK(strcmp(bwt16_result_name(r), names[r]) == 0);
    CHECK(strcmp(bwt16_result_name(6), "unknown") == 0);
    CHECK(strcmp(bwt16_result_name(-1), "unknown") == 0);
    sprintf(expected, "%d.%d.%d", BWT16_VERSION_MAJOR, BWT16_VERSION_MINOR, BWT16_VERSION_PATCH);
    CHECK(strcmp(expected, BWT16_VERSION_STRING) == 0);
    CHECK(strcmp(bwt16_version(), BWT16_VERSION_STRING) == 0);
}

/* In the first case the sorted rotations, with A = 0x6162 and B = 0x616E, are ABB, BAB and BBA:
   the last column is B, B, A and the input is row 0. In the second, 255 sorts before 256, so the
   input is row 1; comparing the stored bytes 00 01 and FF 00 would give row 0. */
int main(void)
{
    /* banana as three little-endian symbols; 256 and 255, ordered by
     * value; two equal symbols (the tie's row); no symbols. */
    static const struct worked_case cases[] = {
        {3, {0x6162, 0x616E, 0x616E}, {0x616E, 0x616E, 0x6162}, 0},
        {2, {256, 255, 0}, {256, 255, 0}, 1},
        {2, {0, 0, 0}, {0, 0, 0}, 1},
        {0, {0, 0, 0}, {0, 0, 0}, 0}};
    size_t k;
    for (k = 0; k < sizeof cases / sizeof cases[0]; ++k)
        check_worked(&cases[k]);
    check_round_trip();
    check_errors();
    check_names_and_version();
    if (failures)
        return 1;
    puts("c api ok");
    return 0;
}
