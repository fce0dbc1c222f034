#pragma once
// Symbols and the transformed file's byte layout, shared by bwt16 and unbwt16.
//
// A symbol is an unsigned 16-bit value stored in two bytes, low byte first,
// and ordered by numeric value: FF 00 (255) sorts before 00 01 (256).
//
// Transformed file:
//   offset 0   2n bytes  the last column, row 0 first, each symbol low byte first
//   offset 2n  4 bytes   primary index, signed 32-bit little-endian
// There is no header; a reader takes n = (length - 4) / 2, rounded down.

#include <cstdint>
#include <cstdio>

#include "symbolfile/tables.h"

namespace bwt16::detail {

// The byte length of an open stream, measured by seeking to the end; the
// stream is left at its first byte. The length is the true 64-bit one, so
// that a file past the format's 32-bit counts is refused rather than cut.
// Returns -1 when the stream can't be measured (a pipe, say).
int64_t file_length(std::FILE* f);

// Bytes for `count` elements of `width` bytes. A product past 32 bits
// saturates to 0xFFFFFFFF, a request that no allocation grants, so an
// oversized table always ends as an allocation failure.
uint32_t table_size(uint64_t count, uint32_t width);

// A table of `count` elements of T under that rule: refused when its
// 32-bit size saturates, as when the allocator says no.
template <class T>
table<T> format_table(uint64_t count)
{
    if (table_size(count, sizeof(T)) == UINT32_MAX)
        return {};
    return alloc_table<T>(static_cast<size_t>(count));
}

// Symbol count of a plain file of `length` bytes: the final odd byte
// belongs to no symbol.
uint64_t plain_count(int64_t length);

// Symbol count of a transformed file of `length` bytes. Below 4 bytes the
// subtraction wraps in 32 bits, as the format defines it (giving 2^31-2 or
// 2^31-1), so that such a file is refused by the table size.
uint64_t transformed_count(int64_t length);

// A count as the progress lines show it: signed 32-bit, capped at 2^31-1.
int shown_count(uint64_t n);

// A symbol with its two bytes exchanged: what a big-endian host does to
// each symbol between the file and memory.
constexpr uint16_t byte_swapped(uint16_t x)
{
    return static_cast<uint16_t>((x >> 8) | (x << 8));
}

// Converts n symbols in place between file byte order (little-endian)
// and host order. A no-op on little-endian hosts.
void symbols_from_file(uint16_t* s, uint64_t n);
void symbols_to_file(uint16_t* s, uint64_t n);

// The primary index trailer: four bytes, low byte first.
void encode_index(int32_t index, unsigned char out[4]);
int32_t decode_index(const unsigned char in[4]);

}  // namespace bwt16::detail
