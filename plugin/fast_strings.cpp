// The solid fill with string stores. On CPUs with fast string operations a
// large rep movsb writes whole cache lines without reading them first, as
// glibc's memset does with rep stosb, where ordinary vector stores read every
// line of a frame the host has just read before writing it; on others it is
// the slower fill. fast_paths.cpp times it against the vector fill on the
// host's first large frames and keeps the faster. rep stosb repeats one byte
// only, so the pixel pattern is written once, at the start, and copied
// forward block by block. The frame stays in the cache, as with the vector
// fills.
#include <stddef.h>
#include <stdint.h>

#include "fast_kernels.h"

namespace tcap {

namespace {

// Bytes per copy: whole pixels, whole 64-byte vectors, and 2048 more than a
// multiple of 4096, so that source and destination never sit at the same
// offset within a page (where rep movsb slows down).
constexpr size_t kStringBlock = 6144;

void CopyForward(uint8_t* pTo, const uint8_t* pFrom, size_t n) {
    __asm__ volatile("rep movsb" : "+D"(pTo), "+S"(pFrom), "+c"(n) : : "memory");
}

}  // namespace

void FillSolidStrings(uint8_t* pData, int32_t nBytes, uint8_t b, uint8_t g, uint8_t r) {
    const size_t n = nBytes > 0 ? static_cast<size_t>(nBytes) / 3 * 3 : 0;
    if (n <= kStringBlock) {
        FillSolid(pData, nBytes, b, g, r);
        return;
    }
    FillSolid(pData, static_cast<int32_t>(kStringBlock), b, g, r);
    for (size_t i = kStringBlock; i < n; i += kStringBlock) {
        CopyForward(pData + i, pData + i - kStringBlock, n - i < kStringBlock ? n - i : kStringBlock);
    }
}

}  // namespace tcap
