#include <bwt16/transform.h>
#include <cstdio>
#include <bwt16/inverse_transform.h>
#include <vector>

// Built with a later standard than the headers need, the consumer keeps it:
// nothing the package adds may turn it back.
#ifdef EXPECT_AFTER_CXX20
static_assert(__cplusplus > 202002L, "the consumer's own standard was overridden");
#endif

int main()
{
    // banana, read as three little-endian symbols.
    std::vector<uint16_t> in{0x6162, 0x616E, 0x616E}, last(3), back(3);
    int32_t index = -1;
    if (bwt16::forward_transform(in, last, index) != bwt16::result::ok)
        return 1;
    if (last != std::vector<uint16_t>{0x616E, 0x616E, 0x6162} || index != 0)
        return 2;
    if (bwt16::inverse_transform(last, index, back) != bwt16::result::ok || back != in)
        return 3;
    if (bwt16::inverse_transform(last, 3, back) != bwt16::result::index_range)
        return 4;
    bwt16::options one{1};
    back.assign(3, 0);
    if (bwt16::inverse_transform(last, index, back, one) != bwt16::result::ok || back != in)
        return 5;
    std::puts("consumer ok");
    return 0;
}
