// MD5 message digest (RFC 1321).
#include "base/md5.h"

#include <bit>
#include <cstring>

namespace {

inline uint32_t Rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// The i-th little-endian word of a block, read in place.
inline uint32_t Word(const uint8_t* block, int i) {
    uint32_t w;
    // The word is copied through memcpy, so a block at any address can be read; the bytes are
    // swapped only on a big-endian host, which makes word i the same value on every host.
    std::memcpy(&w, block + 4 * i, 4);
    if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap32(w);
    return w;
}

// The four rounds' steps, written out so that every shift and constant is an immediate. The
// message word and the constant are added first, as they do not wait for the previous step;
// round 2's function is the sum of two disjoint terms, one of which is ready before b is.
#define MD5_F(a, b, c, d, i, k, s)                 \
    a += Word(block, i) + k + (d ^ (b & (c ^ d))); \
    a = Rotl(a, s) + b
// Since ~d & c and d & b never share a set bit, adding them gives the same value as or-ing them,
// so the two additions choose each bit from b where d is 1 and from c where it is 0.
#define MD5_G(a, b, c, d, i, k, s)      \
    a += Word(block, i) + k + (~d & c); \
    a += d & b;                         \
    a = Rotl(a, s) + b
#define MD5_H(a, b, c, d, i, k, s)         \
    a += Word(block, i) + k + (b ^ c ^ d); \
    a = Rotl(a, s) + b
#define MD5_I(a, b, c, d, i, k, s)            \
    a += Word(block, i) + k + (c ^ (b | ~d)); \
    a = Rotl(a, s) + b

// Runs the compression function over count whole 64-byte blocks, read where they lie.
void Transform(uint32_t state[4], const uint8_t* block, size_t count) {
    // The four words stay in locals across all count blocks and are written back to state once,
    // after the last block; a count of 0 writes the state back unchanged.
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (; count > 0; count--, block += 64) {
        // The block's starting words, added back after its 64 steps.
        const uint32_t a0 = a, b0 = b, c0 = c, d0 = d;
        // Each step updates one word, cycling through a, d, c, b, with four shifts that repeat
        // through the round; round 1 reads message words 0 to 15 in order.
        MD5_F(a, b, c, d, 0, 0xd76aa478, 7);
        MD5_F(d, a, b, c, 1, 0xe8c7b756, 12);
        MD5_F(c, d, a, b, 2, 0x242070db, 17);
        MD5_F(b, c, d, a, 3, 0xc1bdceee, 22);
        MD5_F(a, b, c, d, 4, 0xf57c0faf, 7);
        MD5_F(d, a, b, c, 5, 0x4787c62a, 12);
        MD5_F(c, d, a, b, 6, 0xa8304613, 17);
        MD5_F(b, c, d, a, 7, 0xfd469501, 22);
        MD5_F(a, b, c, d, 8, 0x698098d8, 7);
        MD5_F(d, a, b, c, 9, 0x8b44f7af, 12);
        MD5_F(c, d, a, b, 10, 0xffff5bb1, 17);
        MD5_F(b, c, d, a, 11, 0x895cd7be, 22);
        MD5_F(a, b, c, d, 12, 0x6b901122, 7);
        MD5_F(d, a, b, c, 13, 0xfd987193, 12);
        MD5_F(c, d, a, b, 14, 0xa679438e, 17);
        MD5_F(b, c, d, a, 15, 0x49b40821, 22);

        // Round 2 starts at word 1 and steps by 5 modulo 16: 1, 6, 11, 0, and so on.
        MD5_G(a, b, c, d, 1, 0xf61e2562, 5);
        MD5_G(d, a, b, c, 6, 0xc040b340, 9);
        MD5_G(c, d, a, b, 11, 0x265e5a51, 14);
        MD5_G(b, c, d, a, 0, 0xe9b6c7aa, 20);
        MD5_G(a, b, c, d, 5, 0xd62f105d, 5);
        MD5_G(d, a, b, c, 10, 0x02441453, 9);
        MD5_G(c, d, a, b, 15, 0xd8a1e681, 14);
        MD5_G(b, c, d, a, 4, 0xe7d3fbc8, 20);
        MD5_G(a, b, c, d, 9, 0x21e1cde6, 5);
        MD5_G(d, a, b, c, 14, 0xc33707d6, 9);
        MD5_G(c, d, a, b, 3, 0xf4d50d87, 14);
        MD5_G(b, c, d, a, 8, 0x455a14ed, 20);
        MD5_G(a, b, c, d, 13, 0xa9e3e905, 5);
        MD5_G(d, a, b, c, 2, 0xfcefa3f8, 9);
        MD5_G(c, d, a, b, 7, 0x676f02d9, 14);
        MD5_G(b, c, d, a, 12, 0x8d2a4c8a, 20);

        // Round 3 starts at word 5 and steps by 3: 5, 8, 11, 14, 1, and so on.
        MD5_H(a, b, c, d, 5, 0xfffa3942, 4);
        MD5_H(d, a, b, c, 8, 0x8771f681, 11);
        MD5_H(c, d, a, b, 11, 0x6d9d6122, 16);
        MD5_H(b, c, d, a, 14, 0xfde5380c, 23);
        MD5_H(a, b, c, d, 1, 0xa4beea44, 4);
        MD5_H(d, a, b, c, 4, 0x4bdecfa9, 11);
        MD5_H(c, d, a, b, 7, 0xf6bb4b60, 16);
        MD5_H(b, c, d, a, 10, 0xbebfbc70, 23);
        MD5_H(a, b, c, d, 13, 0x289b7ec6, 4);
        MD5_H(d, a, b, c, 0, 0xeaa127fa, 11);
        MD5_H(c, d, a, b, 3, 0xd4ef3085, 16);
        MD5_H(b, c, d, a, 6, 0x04881d05, 23);
        MD5_H(a, b, c, d, 9, 0xd9d4d039, 4);
        MD5_H(d, a, b, c, 12, 0xe6db99e5, 11);
        MD5_H(c, d, a, b, 15, 0x1fa27cf8, 16);
        MD5_H(b, c, d, a, 2, 0xc4ac5665, 23);

        // Round 4 starts at word 0 and steps by 7: 0, 7, 14, 5, and so on.
        MD5_I(a, b, c, d, 0, 0xf4292244, 6);
        MD5_I(d, a, b, c, 7, 0x432aff97, 10);
        MD5_I(c, d, a, b, 14, 0xab9423a7, 15);
        MD5_I(b, c, d, a, 5, 0xfc93a039, 21);
        MD5_I(a, b, c, d, 12, 0x655b59c3, 6);
        MD5_I(d, a, b, c, 3, 0x8f0ccc92, 10);
        MD5_I(c, d, a, b, 10, 0xffeff47d, 15);
        MD5_I(b, c, d, a, 1, 0x85845dd1, 21);
        MD5_I(a, b, c, d, 8, 0x6fa87e4f, 6);
        MD5_I(d, a, b, c, 15, 0xfe2ce6e0, 10);
        MD5_I(c, d, a, b, 6, 0xa3014314, 15);
        MD5_I(b, c, d, a, 13, 0x4e0811a1, 21);
        MD5_I(a, b, c, d, 4, 0xf7537e82, 6);
        MD5_I(d, a, b, c, 11, 0xbd3af235, 10);
        MD5_I(c, d, a, b, 2, 0x2ad7d2bb, 15);
        MD5_I(b, c, d, a, 9, 0xeb86d391, 21);

        a += a0;
        b += b0;
        c += c0;
        d += d0;
    }
    state[0] = a;
    state[1] = b;
    state[2] = c;
    state[3] = d;
}

#undef MD5_F
#undef MD5_G
#undef MD5_H
#undef MD5_I

}  // namespace

// Zeroes the count and the buffer and loads the four fixed starting words; a context must go
// through here before Md5Update.
void Md5Init(qzMd5Context* ctx) {
    ctx->bitCount = 0;
    ctx->state[0] = 0x67452301;
    ctx->state[1] = 0xefcdab89;
    ctx->state[2] = 0x98badcfe;
    ctx->state[3] = 0x10325476;
    std::memset(ctx->block, 0, sizeof ctx->block);
}

void Md5Update(qzMd5Context* ctx, const void* bytes, size_t length) {
    const uint8_t* in = static_cast<const uint8_t*>(bytes);
    // The number of bytes already buffered is the byte count modulo 64, taken before the count
    // grows: after 70 bytes, bitCount is 560 and used is 6.
    size_t used = (size_t)((ctx->bitCount >> 3) & 63);
    ctx->bitCount += (uint64_t)length << 3;
    if (used) {
        size_t room = 64 - used;
        // Input that does not complete the block is only buffered, with no compression.
        if (length < room) {
            std::memcpy(ctx->block + used, in, length);
            return;
        }
        std::memcpy(ctx->block + used, in, room);
        // The filled buffer is compressed, and the rest of the input then starts on a block
        // boundary.
        Transform(ctx->state, ctx->block, 1);
        in += room;
        length -= room;
    }
    size_t whole = length / 64;
    // Whole blocks are compressed straight from the caller's memory without copying; for 150 bytes
    // with nothing buffered, 2 blocks go through and 22 bytes remain.
    if (whole) Transform(ctx->state, in, whole);
    in += whole * 64;
    length -= whole * 64;
    // The tail starts at offset 0 of the buffer, which matches the used value the next call
    // derives from the count.
    if (length) std::memcpy(ctx->block, in, length);
}

void Md5Final(qzMd5Context* ctx, uint8_t digest[16]) {
    uint8_t bits[8];
    // The count is read before padding, because the Md5Update calls below add to it.
    uint64_t count = ctx->bitCount;
    for (int i = 0; i < 8; i++) bits[i] = (uint8_t)(count >> (8 * i));
    // Pad with 0x80 and zeros to 56 bytes modulo 64, then append the bit count.
    static const uint8_t padding[64] = {0x80};
    size_t used = (size_t)((count >> 3) & 63);
    // The padding brings the length to 56 modulo 64, so the 8 count bytes end a block: used 60
    // needs 60 bytes, used 55 needs 1, and used 0 needs 56.
    size_t padLen = used < 56 ? 56 - used : 120 - used;
    Md5Update(ctx, padding, padLen);
    // The count goes low byte first, and after it nothing is left buffered.
    Md5Update(ctx, bits, 8);
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++) digest[i * 4 + j] = (uint8_t)(ctx->state[i] >> (8 * j));
    // The whole context is wiped, so it must be initialised again before reuse.
    std::memset(ctx, 0, sizeof *ctx);
}

std::string Md5HexDigest(const uint8_t digest[16]) {
    static const char hex[] = "0123456789abcdef";
    std::string out(32, '0');
    for (int i = 0; i < 16; i++) {
        // Writes the high nibble first, in lowercase, two characters per byte for 32 in all.
        out[i * 2] = hex[digest[i] >> 4];
        out[i * 2 + 1] = hex[digest[i] & 15];
    }
    return out;
}

std::string Md5Hex(const void* bytes, size_t length) {
    qzMd5Context ctx;
    uint8_t digest[16];
    Md5Init(&ctx);
    Md5Update(&ctx, bytes, length);
    Md5Final(&ctx, digest);
    return Md5HexDigest(digest);
}
