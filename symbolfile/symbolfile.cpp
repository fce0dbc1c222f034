#include "symbolfile/symbolfile.h"

#include <bit>
#include <climits>
#include <sys/types.h>

namespace bwt16::detail {

int64_t file_length(std::FILE* f)
{
    if (fseeko(f, 0, SEEK_END) != 0)
        return -1;
    off_t end = ftello(f);
    if (end < 0 || fseeko(f, 0, SEEK_SET) != 0)
        return -1;
    return static_cast<int64_t>(end);
}

uint32_t table_size(uint64_t count, uint32_t width)
{
    if (count > UINT32_MAX / width)
        return UINT32_MAX;
    return static_cast<uint32_t>(count * width);
}

uint64_t plain_count(int64_t length)
{
    return static_cast<uint64_t>(length) / 2;
}

uint64_t transformed_count(int64_t length)
{
    if (length < 4)
        return static_cast<uint32_t>(static_cast<uint32_t>(length) - 4u) / 2u;
    return static_cast<uint64_t>(length - 4) / 2;
}

int shown_count(uint64_t n)
{
    return n > INT32_MAX ? INT32_MAX : static_cast<int>(n);
}

static void swap_symbols(uint16_t* s, uint64_t n)
{
    if constexpr (std::endian::native != std::endian::little) {
        for (uint64_t i = 0; i < n; ++i)
            s[i] = byte_swapped(s[i]);
    } else {
        (void)s;
        (void)n;
    }
}

void symbols_from_file(uint16_t* s, uint64_t n) { swap_symbols(s, n); }
void symbols_to_file(uint16_t* s, uint64_t n) { swap_symbols(s, n); }

void encode_index(int32_t index, unsigned char out[4])
{
    uint32_t u = static_cast<uint32_t>(index);
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<unsigned char>(u >> (8 * i));
}

int32_t decode_index(const unsigned char in[4])
{
    uint32_t u = 0;
    for (int i = 0; i < 4; ++i)
        u |= static_cast<uint32_t>(in[i]) << (8 * i);
    return static_cast<int32_t>(u);
}

}  // namespace bwt16::detail
