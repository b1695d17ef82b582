// The string table: interning, hashing and resizing.
#include "vm/vm_string.h"

#include <bit>

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

#include "vm/vm_do.h"

uint32_t VmStringHash(const char* bytes, size_t length) {
    uint32_t h = (uint32_t)length;
    size_t step = (length >> 5) + 1;
    for (size_t i = length; i >= step; i -= step) h = h ^ ((h << 5) + (h >> 2) + (unsigned char)bytes[i - 1]);
    return h;
}

// Longest text that VmStringLookupHash hashes whole, as words spread over it.
constexpr size_t VM_WORD_HASHED = 128;
// Bytes of a longer text that its lookup hash reads, spread evenly from its last byte back.
constexpr int VM_LONG_SAMPLES = 32;

static uint64_t Mix(uint64_t h, uint64_t w) {
    h = (h ^ w) * 0xBF58476D1CE4E5B9ull;
    return h ^ (h >> 31);
}

// The lookup hash of a text of length bytes above VM_WORD_HASHED, reading byte i as byteAt(i)
// at falling offsets. The samples are loaded independently and put together eight to a word,
// so that, unlike a byte-by-byte hash, no load waits for the one before.
template <typename ByteAt>
static inline uint32_t SampledLookupHash(size_t length, ByteAt byteAt) {
    size_t step = length / VM_LONG_SAMPLES;
    uint64_t h = 0x9E3779B97F4A7C15ull * (length + 1);
    for (int w = 0; w < VM_LONG_SAMPLES / 8; w++) {
        uint64_t word = 0;
        for (int j = 0; j < 8; j++) word |= (uint64_t)byteAt(length - 1 - (size_t)(w * 8 + j) * step) << (8 * j);
        h = Mix(h, word);
    }
    h *= 0x94D049BB133111EBull;
    return (uint32_t)(h ^ (h >> 32));
}

// Kept out of line so that the short-text hash stays small enough to inline where it is called.
[[gnu::noinline]] static uint32_t LongLookupHash(const char* bytes, size_t length) {
    return SampledLookupHash(length, [bytes](size_t i) { return (unsigned char)bytes[i]; });
}

// The offset of the k-th of count pieces of width bytes that cover a text of n bytes (width <= n
// <= width * count): k * (n - width) / (count - 1) rounded down, by a multiplication. The first
// piece starts the text and the last ends it, and consecutive ones are at most width bytes apart,
// so that together they hold every byte. The lengths of lines of text vary from one to the next:
// no branch here depends on the length, where a loop's exit would often be mispredicted.
template <int count, size_t width>
static inline size_t SpreadOffset(size_t n, int k) {
    constexpr uint64_t scale = (65536 + count - 2) / (count - 1);
    return (size_t)(((uint64_t)(n - width) * scale * (uint64_t)k) >> 16);
}

static inline uint64_t LoadWord(const char* at) {
    uint64_t w;
    memcpy(&w, at, 8);
    return w;
}

// The lookup hash of a text of 8 to 8 * count bytes: count words spread over it, wordAt(offset)
// each, go into four hashes that do not wait for each other, which are then added up.
template <int count, typename WordAt>
static inline uint32_t SpreadLookupHash(size_t n, uint64_t h, WordAt wordAt) {
    uint64_t h2 = h ^ 0xD6E8FEB86659FD93ull, h3 = h ^ 0xA0761D6478BD642Full, h4 = h ^ 0xE7037ED1A0B428DBull;
    for (int k = 0; k < count; k += 4) {
        h = Mix(h, wordAt(SpreadOffset<count, 8>(n, k)));
        h2 = Mix(h2, wordAt(SpreadOffset<count, 8>(n, k + 1)));
        h3 = Mix(h3, wordAt(SpreadOffset<count, 8>(n, k + 2)));
        h4 = Mix(h4, wordAt(SpreadOffset<count, 8>(n, k + 3)));
    }
    h += std::rotl(h2, 17) + std::rotl(h3, 31) + std::rotl(h4, 47);
    h *= 0x94D049BB133111EBull;
    return (uint32_t)(h ^ (h >> 32));
}

// VmStringLookupHash of a text of at most VM_WORD_HASHED bytes, whose words (from 8 bytes on)
// are read as wordAt(offset) and bytes (below 8) as byteAt(offset).
template <typename WordAt, typename ByteAt>
static inline uint32_t ShortLookupHash(size_t length, WordAt wordAt, ByteAt byteAt) {
    uint64_t h = 0x9E3779B97F4A7C15ull * (length + 1);
    if (length < 8) {
        // Short texts are mostly written a moment before (numbers, joined pieces) by stores that
        // a word load spanning several of them cannot take from the store buffer; byte loads
        // can, so the word is put together from seven bytes spread over the text.
        uint64_t a = 0;
        if (length)
            for (int k = 0; k < 7; k++) {
                size_t at = SpreadOffset<7, 1>(length, k);
                a |= (uint64_t)byteAt(at) << (8 * at);
            }
        h = Mix(h, a) * 0x94D049BB133111EBull;
        return (uint32_t)(h ^ (h >> 32));
    }
    // Four words up to 32 bytes (most keys and short lines, whose eight words would mostly read
    // the same bytes twice), eight up to 64, sixteen up to VM_WORD_HASHED. A text waits for one,
    // two or four mixing steps and one more, a short chain: the table is probed only once the
    // hash is known.
    if (length <= 32) return SpreadLookupHash<4>(length, h, wordAt);
    if (length <= 64) return SpreadLookupHash<8>(length, h, wordAt);
    return SpreadLookupHash<16>(length, h, wordAt);
}

uint32_t VmStringLookupHash(const char* bytes, size_t length) {
    if (length > VM_WORD_HASHED) return LongLookupHash(bytes, length);
    return ShortLookupHash(
        length, [bytes](size_t at) { return LoadWord(bytes + at); },
        [bytes](size_t at) { return (unsigned char)bytes[at]; });
}

uint32_t VmStringLookupHashOfPieces(const VmTextPiece* pieces, int n, size_t total) {
    if (total <= VM_WORD_HASHED) {
        char text[VM_WORD_HASHED];
        size_t at = 0;
        for (int j = 0; j < n; j++) {
            if (pieces[j].length) memcpy(text + at, pieces[j].bytes, pieces[j].length);
            at += pieces[j].length;
        }
        return VmStringLookupHash(text, total);
    }
    // The samples are read from the end back, so the piece that holds the next one is never
    // after the one that held the last.
    int p = n - 1;
    size_t start = total - pieces[p].length;  // offset of piece p in the joined text
    return SampledLookupHash(total, [&](size_t i) {
        while (i < start) start -= pieces[--p].length;
        return (unsigned char)pieces[p].bytes[i - start];
    });
}

// Frees the block of a string; a small one within a batch of frees when batch is not null.
static void FreeStringBlock(VmState* state, VmString* s, VmSmallFreeBatch* batch = nullptr) {
    size_t size = VmStringSize(s->len);
    if (size > VM_SMALL_MAX)
        VmRealloc(state, s, size, 0);
    else if (batch)
        VmBatchSmallFree(state, batch, s, size);
    else
        VmSmallFree(state, s, size);
}

// Frees a string the string table counts (its slot is cleared by the caller).
static void FreeString(VmState* state, VmString* s, VmSmallFreeBatch* batch = nullptr) {
    state->g->strt.nuse--;
    FreeStringBlock(state, s, batch);
}

// Slot words: the string's address below bit 47, bit 47 set when the string's block is not a
// small block (it must be freed on its own when the VM closes), the tag from bit 48 on.
constexpr int VM_SLOT_TAG_SHIFT = 48;
constexpr uint64_t VM_SLOT_TAGS = ~((uint64_t{1} << VM_SLOT_TAG_SHIFT) - 1);
constexpr uint64_t VM_SLOT_BIG = uint64_t{1} << 47;
constexpr uint64_t VM_SLOT_ADDRESS = VM_SLOT_BIG - 1;

static uint64_t SlotTag(uint32_t lookup) { return (uint64_t)((lookup * 0x9E3779B1u) >> 16) << VM_SLOT_TAG_SHIFT; }
static VmString* SlotString(uint64_t slot) { return reinterpret_cast<VmString*>((uintptr_t)(slot & VM_SLOT_ADDRESS)); }

// Puts the slot word of a string into the first free slot of its run (the table has room and
// does not hold it).
static void PlaceString(uint64_t* slots, uint32_t mask, uint64_t slot) {
    uint32_t i = SlotString(slot)->lookup & mask;
    while (slots[i]) i = (i + 1) & mask;
    slots[i] = slot;
}

void VmResizeStringTable(VmState* state, int newSize) {
    VmStringTable* tb = &state->g->strt;
    // All zero is an empty table.
    uint64_t* newSlots = VmNewZeroedArray<uint64_t>(state, (size_t)newSize);
    uint32_t mask = (uint32_t)newSize - 1;
    // The strings' lookup hashes are read a few dozen slots ahead, so that their misses overlap
    // (a shorter distance leaves most of each miss exposed).
    constexpr int ahead = 24;
    for (int i = 0; i < tb->size; i++) {
        if (i + ahead < tb->size && tb->slots[i + ahead]) __builtin_prefetch(SlotString(tb->slots[i + ahead]));
        if (tb->slots[i]) PlaceString(newSlots, mask, tb->slots[i]);
    }
    if (tb->slots) VmFreeSpareBlock(state, tb->slots, (size_t)tb->size * sizeof(uint64_t));
    tb->size = newSize;
    tb->slots = newSlots;
}

void VmShrinkStringTable(VmState* state, uint32_t cycleCount) {
    VmStringTable* tb = &state->g->strt;
    // Strings are only added between collections, so the count before the sweep is the most the
    // table held in this cycle. A table whose strings come and go in waves fills past a quarter
    // in every cycle and is left alone; one that stayed below a quarter for a whole cycle (and so
    // did not grow in it) is halved.
    if (cycleCount < (uint32_t)(tb->size / 4) && tb->size > 64) VmResizeStringTable(state, tb->size / 2);
}

// Bit k set when slots[k] is not empty, for count (at most 64) slots.
static inline uint64_t UsedSlots(const uint64_t* slots, uint32_t count) {
    uint64_t used = 0;
    uint32_t k = 0;
#if defined(__x86_64__)
    // Eight slots at a time, without a branch or a shift for each: a slot is empty when both of
    // its halves are zero.
    const __m128i zero = _mm_setzero_si128();
    for (; k + 8 <= count; k += 8) {
        __m128i empty[4];
        for (int j = 0; j < 4; j++) {
            __m128i halves =
                _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(slots + k + 2 * j)), zero);
            empty[j] = _mm_and_si128(halves, _mm_shuffle_epi32(halves, _MM_SHUFFLE(2, 3, 0, 1)));
        }
        // Each slot's all-ones or all-zeros narrowed to one byte, then one bit.
        __m128i words = _mm_packs_epi32(_mm_packs_epi32(empty[0], empty[1]), _mm_packs_epi32(empty[2], empty[3]));
        uint32_t emptyBits = (uint32_t)_mm_movemask_epi8(_mm_packs_epi16(words, words)) & 0xFF;
        used |= (uint64_t)(~emptyBits & 0xFF) << k;
    }
#endif
    for (; k < count; k++) used |= (uint64_t)(slots[k] != 0) << k;
    return used;
}

// Sweeps slots from up to to (below to) in order; see VmSweepStrings. The occupied slots of each
// stretch of 64 are found first and then visited, which spares a mispredicted branch for every
// empty slot. Visiting a slot changes no slot after it, so the stretch's mask stays true.
static void SweepSlots(VmState* state, VmSmallFreeBatch* batch, uint64_t* slots, uint32_t mask, uint32_t from,
                       uint32_t to) {
    for (uint32_t base = from; base < to; base += 64) {
        uint32_t count = to - base < 64 ? to - base : 64;
        uint64_t used = UsedSlots(slots + base, count);
        // Every string of the stretch is fetched before the first is read, so that their misses
        // overlap instead of following one another.
        for (uint64_t ahead = used; ahead; ahead &= ahead - 1)
            __builtin_prefetch(SlotString(slots[base + (uint32_t)__builtin_ctzll(ahead)]), 1);
        for (; used; used &= used - 1) {
            uint32_t i = base + (uint32_t)__builtin_ctzll(used);
            uint64_t slot = slots[i];
            VmString* s = SlotString(slot);
            if (s->marked & (VM_MARK_MARKED | VM_MARK_FIXED)) {
                s->marked &= (uint8_t)~VM_MARK_MARKED;
                uint32_t home = s->lookup & mask;
                if (home != i) {
                    slots[i] = 0;
                    while (slots[home]) home = (home + 1) & mask;
                    slots[home] = slot;
                }
            } else {
                slots[i] = 0;
                FreeString(state, s, batch);
            }
        }
    }
}

void VmSweepStrings(VmState* state) {
    VmStringTable* tb = &state->g->strt;
    uint64_t* slots = tb->slots;
    uint32_t mask = (uint32_t)tb->size - 1;
    // One pass in slot order, starting after an empty slot (no run crosses it). A dead string
    // leaves its slot empty; a kept string away from its home slot moves to the first empty slot
    // from its home on. Every slot from its home to where it stood has been visited by then, so
    // that slot is final, and no string visited earlier has a home beyond the slots it spans.
    uint32_t start = 0;
    while (slots[start]) start++;
    // The dead strings are freed in hash order: their blocks go back in address order.
    VmSmallFreeBatch batch;
    VmBeginSmallFreeBatch(state, &batch);
    SweepSlots(state, &batch, slots, mask, start + 1, (uint32_t)tb->size);
    SweepSlots(state, &batch, slots, mask, 0, start);
    VmEndSmallFreeBatch(state, &batch);
}

void VmFreeAllStrings(VmState* state) {
    VmStringTable* tb = &state->g->strt;
    // Only the strings of blocks of their own are freed one by one: the small blocks go with their
    // chunks (VmSmallFreeAll), so that closing reads none of the many short strings. The slots are
    // only read, not cleared: the table itself is freed next.
    for (int i = 0; i < tb->size; i++) {
        uint64_t slot = tb->slots[i];
        if (slot & VM_SLOT_BIG) VmFreeString(state, SlotString(slot));
    }
    tb->nuse = 0;
}

// The interned string of a text with lookup hash h, or null with *hole set to the empty slot that
// ended the probe: the slot a new string of that text takes while the table stays unchanged.
static VmString* FindString(VmStringTable* tb, uint32_t h, const char* bytes, size_t length, uint32_t* hole) {
    uint32_t mask = (uint32_t)tb->size - 1;
    uint64_t tag = SlotTag(h);
    uint32_t i = h & mask;
    for (; tb->slots[i]; i = (i + 1) & mask) {
        if ((tb->slots[i] & VM_SLOT_TAGS) != tag) continue;
        VmString* s = SlotString(tb->slots[i]);
        if (s->lookup == h && s->len == length && memcmp(bytes, VmStringData(s), length) == 0) return s;
    }
    *hole = i;
    return nullptr;
}

// Frees the block of a string that cannot be linked and raises ERR_MEM.
[[noreturn, gnu::noinline, gnu::cold]] static void FailLink(VmState* state, VmString* s) {
    FreeStringBlock(state, s);
    VmRaiseError(state, ERR_MEM);
}

[[gnu::noinline]] static void GrowStringTable(VmState* state) {
    VmStringTable* tb = &state->g->strt;
    if (tb->size <= 0x3FFFFFFE) VmResizeStringTable(state, tb->size * 2);
}

// Links a new string with lookup hash h into the string table at slot hole (from FindString),
// growing the table past three quarters. Inlined into both interning paths: it runs once for
// every new string.
[[gnu::always_inline]] static inline void LinkString(VmState* state, VmString* s, uint32_t h, uint32_t hole) {
    VmStringTable* tb = &state->g->strt;
    // The address must leave the flag and tag bits free (user addresses stay below 2^47 on the
    // systems the player runs on).
    // A table that could not grow keeps at least one empty slot, which ends every probe.
    if (((uintptr_t)s & ~(uintptr_t)VM_SLOT_ADDRESS) || tb->nuse + 2 > (uint32_t)tb->size) [[unlikely]]
        FailLink(state, s);
    // The table hash is worked out when the string first meets a table.
    s->hashed = 0;
    s->hash = 0;
    s->lookup = h;
    s->next = nullptr;
    uint64_t big = VmStringSize(s->len) > VM_SMALL_MAX ? VM_SLOT_BIG : 0;
    tb->slots[hole] = (uint64_t)(uintptr_t)s | big | SlotTag(h);
    tb->nuse++;
    // Growing comes last: when it fails, the string is in the table already and nothing is lost.
    if (tb->nuse > (uint32_t)tb->size / 4 * 3) [[unlikely]]
        GrowStringTable(state);
}

// Sets up the header and the closing NUL of a new string block for a text of length bytes.
[[gnu::always_inline]] static inline VmString* InitStringBlock(void* block, size_t length) {
    VmString* s = static_cast<VmString*>(block);
    s->tt = VM_TSTRING;
    s->marked = 0;
    s->reserved = 0;
    s->hashed = 0;
    s->len = (uint32_t)length;
    VmStringData(s)[length] = '\0';
    return s;
}

// VmNewStringBlock, inlined into the interning of a joined text.
[[gnu::always_inline]] static inline VmString* NewStringBlock(VmState* state, size_t length) {
    if (length >= 0xFFFFFFFDu - sizeof(VmString)) VmRaiseError(state, ERR_MEM);
    size_t size = VmStringSize(length);
    return InitStringBlock(size <= VM_SMALL_MAX ? VmSmallAlloc(state, size) : VmRealloc(state, nullptr, 0, size),
                           length);
}

VmString* VmNewStringBlock(VmState* state, size_t length) { return NewStringBlock(state, length); }

VmString* VmTryNewStringBlock(VmState* state, size_t length) {
    if (length >= 0xFFFFFFFDu - sizeof(VmString)) return nullptr;
    size_t size = VmStringSize(length);
    if (size <= VM_SMALL_MAX) return InitStringBlock(VmSmallAlloc(state, size), length);
    // Without a state the allocation raises nothing and counts nothing: the block is counted here.
    void* block = VmRealloc(nullptr, nullptr, 0, size);
    if (!block) return nullptr;
    state->g->nblocks += size;
    return InitStringBlock(block, length);
}

VmString* VmInternBlock(VmState* state, VmString* block) {
    return VmInternBlockHashed(state, block, VmStringLookupHash(VmStringData(block), block->len));
}

// VmInternBlockHashed, inlined into the interning of a joined text.
[[gnu::always_inline]] static inline VmString* InternBlockHashed(VmState* state, VmString* block, uint32_t h) {
    const char* bytes = VmStringData(block);
    uint32_t hole;
    if (VmString* found = FindString(&state->g->strt, h, bytes, block->len, &hole)) {
        FreeStringBlock(state, block);
        return found;
    }
    LinkString(state, block, h, hole);
    return block;
}

VmString* VmInternBlockHashed(VmState* state, VmString* block, uint32_t h) {
    return InternBlockHashed(state, block, h);
}

// Copies a text of 8 to 8 * count bytes as count words that may overlap.
template <int count>
static inline void CopySpread(char* to, const char* from, size_t n) {
    for (int k = 0; k < count; k++) {
        size_t at = SpreadOffset<count, 8>(n, k);
        uint64_t w = LoadWord(from + at);
        memcpy(to + at, &w, 8);
    }
}

void VmFetchStringSlot(VmState* state, const char* bytes, size_t length) {
    VmFetchStringSlotHashed(state, VmStringLookupHash(bytes, length));
}

VmString* VmInternNewText(VmState* state, const char* bytes, size_t length) {
    if (length > VM_WORD_HASHED) return VmInternString(state, bytes, length);
    // The block does not depend on the text: it is taken while the text's stores are on their way.
    VmString* s = NewStringBlock(state, length);
    char* data = VmStringData(s);
    // Each word (or byte) the hash reads is loaded once, stored into the block and mixed in.
    uint32_t h = ShortLookupHash(
        length,
        [bytes, data](size_t at) {
            uint64_t w = LoadWord(bytes + at);
            memcpy(data + at, &w, 8);
            return w;
        },
        [bytes, data](size_t at) {
            data[at] = bytes[at];
            return (unsigned char)bytes[at];
        });
    return InternBlockHashed(state, s, h);
}

// VmInternStringHashed, inlined into both interning entry points: VmInternString runs for every
// string a script makes, and a call more there would cost every one.
[[gnu::always_inline]] static inline VmString* InternHashed(VmState* state, const char* bytes, size_t length,
                                                            uint32_t h) {
    uint32_t hole;
    if (VmString* found = FindString(&state->g->strt, h, bytes, length, &hole)) return found;
    // Allocating the block leaves the string table as it is, so the hole stays free.
    VmString* s = VmNewStringBlock(state, length);
    char* data = VmStringData(s);
    // Texts up to VM_WORD_HASHED bytes are copied as the bytes and words their hash read, without
    // a call and without a branch on the exact length.
    if (length < 8) {
        if (length)
            for (int k = 0; k < 7; k++) {
                size_t at = SpreadOffset<7, 1>(length, k);
                data[at] = bytes[at];
            }
    } else if (length <= 32) {
        CopySpread<4>(data, bytes, length);
    } else if (length <= 64) {
        CopySpread<8>(data, bytes, length);
    } else if (length <= VM_WORD_HASHED) {
        CopySpread<16>(data, bytes, length);
    } else {
        memcpy(data, bytes, length);
    }
    LinkString(state, s, h, hole);
    return s;
}

VmString* VmInternString(VmState* state, const char* bytes, size_t length) {
    if (length >= 0xFFFFFFFDu - sizeof(VmString)) VmRaiseError(state, ERR_MEM);
    return InternHashed(state, bytes, length, VmStringLookupHash(bytes, length));
}

VmString* VmInternStringHashed(VmState* state, const char* bytes, size_t length, uint32_t h) {
    return InternHashed(state, bytes, length, h);
}

void VmFreeString(VmState* state, VmString* s) { FreeString(state, s); }

void VmFreeStringBlock(VmState* state, VmString* block) { FreeStringBlock(state, block); }
