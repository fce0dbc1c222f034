// The C interface of both directions: each function checks what C can get
// wrong and C++ can't (null pointers), then calls the C++ API, so that the
// two give the same results on the same code. The inverse is reached only
// through its public header.

#include "bwt16/bwt16.h"

#include "bwt16/inverse_transform.h"
#include "bwt16/transform.h"

namespace {

using bwt16::result;

// These pin the C codes and the limit to the C++ ones, so that c_result can cast instead of
// translating; a value changed on one side stops the build. BWT16_NULL_POINTER is not among them:
// it comes from the null checks below.
static_assert(static_cast<int>(result::ok) == BWT16_OK);
static_assert(static_cast<int>(result::size_mismatch) == BWT16_SIZE_MISMATCH);
static_assert(static_cast<int>(result::too_long) == BWT16_TOO_LONG);
static_assert(static_cast<int>(result::index_range) == BWT16_INDEX_RANGE);
static_assert(static_cast<int>(result::no_memory) == BWT16_NO_MEMORY);
static_assert(BWT16_MAX_SYMBOLS == bwt16::max_symbols);

// Null stands for the C++ defaults. Only threads is copied, so a field added to bwt16_options has
// no effect until it is copied here too.
bwt16::options options_of(const bwt16_options* o)
{
    bwt16::options opt;
    if (o)
        opt.threads = o->threads;
    return opt;
}

// A null pointer is a valid span only with no elements.
bool missing(const void* p, size_t count) { return p == nullptr && count > 0; }

int c_result(result r) { return static_cast<int>(r); }

}  // namespace

extern "C" {

// Takes an int, so a number outside the codes is possible and gives "unknown". The strings are
// literals: they last as long as the program, and the caller must not free them.
const char* bwt16_result_name(int r)
{
    switch (r) {
    case BWT16_OK:
        return "ok";
    case BWT16_SIZE_MISMATCH:
        return "size_mismatch";
    case BWT16_TOO_LONG:
        return "too_long";
    case BWT16_INDEX_RANGE:
        return "index_range";
    case BWT16_NO_MEMORY:
        return "no_memory";
    case BWT16_NULL_POINTER:
        return "null_pointer";
    }
    return "unknown";
}

const char* bwt16_version(void) { return BWT16_VERSION_STRING; }

// index must point somewhere even for n = 0, since it is dereferenced for the call; in and out may
// be null then. Both spans get the one n, so their lengths can't differ.
int bwt16_forward_opt(const uint16_t* in, uint16_t* out, size_t n, int32_t* index,
                      const bwt16_options* options)
{
    if (!index || missing(in, n) || missing(out, n))
        return BWT16_NULL_POINTER;
    return c_result(bwt16::forward_transform(std::span<const uint16_t>(in, n),
                                             std::span<uint16_t>(out, n), *index,
                                             options_of(options)));
}

// The null options become the defaults in options_of, so this form and the _opt form run the same
// path.
int bwt16_forward(const uint16_t* in, uint16_t* out, size_t n, int32_t* index)
{
    return bwt16_forward_opt(in, out, n, index, nullptr);
}

size_t bwt16_forward_work_size(size_t n) { return bwt16::forward_work_size(n); }

// The span types choose the in-place overload: writable 16-bit symbols, both input and output,
// with 32-bit work. work_size counts uint32_t elements, not bytes: 1000 means 4000 bytes. A null
// work of size 0 passes here and is left to the C++ function to judge.
int bwt16_forward_inplace_opt(uint16_t* symbols, size_t n, uint32_t* work, size_t work_size,
                              int32_t* index, const bwt16_options* options)
{
    if (!index || missing(symbols, n) || missing(work, work_size))
        return BWT16_NULL_POINTER;
    return c_result(bwt16::forward_transform(std::span<uint16_t>(symbols, n),
                                             std::span<uint32_t>(work, work_size), *index,
                                             options_of(options)));
}

int bwt16_forward_inplace(uint16_t* symbols, size_t n, uint32_t* work, size_t work_size,
                          int32_t* index)
{
    return bwt16_forward_inplace_opt(symbols, n, work, work_size, index, nullptr);
}

// index comes by value here, where the forward writes it through a pointer, so only the two arrays
// are tested for null.
int bwt16_inverse_opt(const uint16_t* in, int32_t index, uint16_t* out, size_t n,
                      const bwt16_options* options)
{
    if (missing(in, n) || missing(out, n))
        return BWT16_NULL_POINTER;
    return c_result(bwt16::inverse_transform(std::span<const uint16_t>(in, n), index,
                                             std::span<uint16_t>(out, n), options_of(options)));
}

int bwt16_inverse(const uint16_t* in, int32_t index, uint16_t* out, size_t n)
{
    return bwt16_inverse_opt(in, index, out, n, nullptr);
}

size_t bwt16_inverse_scratch_size(size_t n) { return bwt16::inverse_scratch_size(n); }

// Each buffer is tested against its own size, and the sizes count elements: those of table are
// four bytes wide, those of scratch two. The result replaces the input in symbols.
int bwt16_inverse_inplace_opt(uint16_t* symbols, size_t n, int32_t index, uint32_t* table,
                              size_t table_size, uint16_t* scratch, size_t scratch_size,
                              const bwt16_options* options)
{
    if (missing(symbols, n) || missing(table, table_size) || missing(scratch, scratch_size))
        return BWT16_NULL_POINTER;
    return c_result(bwt16::inverse_transform(std::span<uint16_t>(symbols, n), index,
                                             std::span<uint32_t>(table, table_size),
                                             std::span<uint16_t>(scratch, scratch_size),
                                             options_of(options)));
}

int bwt16_inverse_inplace(uint16_t* symbols, size_t n, int32_t index, uint32_t* table,
                          size_t table_size, uint16_t* scratch, size_t scratch_size)
{
    return bwt16_inverse_inplace_opt(symbols, n, index, table, table_size, scratch,
                                     scratch_size, nullptr);
}

}  // extern "C"
