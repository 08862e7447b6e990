// PlainField in one pass over the field, 32 bytes at a time with AVX2 and 64
// with AVX-512 VBMI, chosen for the processor at run time. Both give the
// bytes of PlainField, which stays the reference.
#include "text/field_text.h"
#include "text/plain_text_map.h"

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

namespace trallix {

namespace {

// Below 0x80 the map either keeps a byte or makes it a space (the space
// being kept as itself), so those bytes need only a yes or no.
constexpr bool Kept(unsigned byte)
{
    return kPlainTextMap[byte] == static_cast<char>(byte);
}
constexpr bool AsciiKeptOrSpace()
{
    for (unsigned b = 0; b < 0x80; ++b) {
        if (!Kept(b) && kPlainTextMap[b] != ' ') {
            return false;
        }
    }
    return true;
}
static_assert(AsciiKeptOrSpace());

// Nibble tables for a byte b = 16 hi + lo: lowTable[lo] has bit hi set when b
// is kept, highTable[hi] is bit hi (none from 8 up), so a byte is kept below
// 0x80 exactly when the two lookups share a bit. Twice over, for both halves
// of a 32-byte register.
constexpr std::array<std::uint8_t, 32> MakeLowTable()
{
    std::array<std::uint8_t, 32> table{};
    for (unsigned lo = 0; lo < 16; ++lo) {
        for (unsigned hi = 0; hi < 8; ++hi) {
            if (Kept(hi * 16 + lo)) {
                table[lo] |= static_cast<std::uint8_t>(1U << hi);
            }
        }
        table[lo + 16] = table[lo];
    }
    return table;
}
constexpr std::array<std::uint8_t, 32> MakeHighTable()
{
    std::array<std::uint8_t, 32> table{};
    for (unsigned hi = 0; hi < 8; ++hi) {
        table[hi] = table[hi + 16] = static_cast<std::uint8_t>(1U << hi);
    }
    return table;
}
constexpr std::array<std::uint8_t, 32> kLowTable = MakeLowTable();
constexpr std::array<std::uint8_t, 32> kHighTable = MakeHighTable();

constexpr std::size_t kAvx2Chunk = 32;

[[gnu::target("avx2"), gnu::always_inline]] inline __m256i Load32(const unsigned char* at)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
}

// Bit i set when byte i is not blank (above 32): max(b, 33) leaves it as it is.
[[gnu::target("avx2"), gnu::always_inline]] inline std::uint32_t NotBlank32(const unsigned char* at)
{
    const __m256i v = Load32(at);
    return static_cast<std::uint32_t>(
        _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_max_epu8(v, _mm256_set1_epi8(33)), v)));
}

// Whether all of 64 bytes are blank: none is left above 32 by a saturating - 32.
[[gnu::target("avx2"), gnu::always_inline]] inline bool Blank64(const unsigned char* at)
{
    const __m256i most = _mm256_max_epu8(Load32(at), Load32(at + 32));
    const __m256i above = _mm256_subs_epu8(most, _mm256_set1_epi8(32));
    return _mm256_testz_si256(above, above) != 0;
}

// Maps 32 bytes from `in` to `out`; the bytes from 0x80 up, rare, one by one.
[[gnu::target("avx2"), gnu::always_inline]] inline void Map32(const unsigned char* in, char* out)
{
    const __m256i v = Load32(in);
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    const __m256i low = _mm256_shuffle_epi8(Load32(kLowTable.data()), _mm256_and_si256(v, nibble));
    const __m256i high = _mm256_shuffle_epi8(Load32(kHighTable.data()),
                                             _mm256_and_si256(_mm256_srli_epi16(v, 4), nibble));
    const __m256i dropped = _mm256_cmpeq_epi8(_mm256_and_si256(low, high), _mm256_setzero_si256());
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                        _mm256_blendv_epi8(v, _mm256_set1_epi8(' '), dropped));
    for (auto upper = static_cast<std::uint32_t>(_mm256_movemask_epi8(v)); upper != 0;
         upper &= upper - 1) {
        const int i = std::countr_zero(upper);
        out[i] = kPlainTextMap[in[i]];
    }
}

// Copies 1 to 31 bytes with two overlapping moves of a fixed size.
inline void CopyShort(const char* from, std::size_t count, char* to)
{
    if (count >= 16) {
        std::memcpy(to, from, 16);
        std::memcpy(to + count - 16, from + count - 16, 16);
    } else if (count >= 8) {
        std::memcpy(to, from, 8);
        std::memcpy(to + count - 8, from + count - 8, 8);
    } else if (count >= 4) {
        std::memcpy(to, from, 4);
        std::memcpy(to + count - 4, from + count - 4, 4);
    } else {
        to[0] = from[0];
        to[count / 2] = from[count / 2];
        to[count - 1] = from[count - 1];
    }
}

[[gnu::target("avx2")]] char* PlainFieldAvx2(std::string_view field, char* out)
{
    const std::size_t size = field.size();
    if (size < kAvx2Chunk) {
        return PlainField(field, out);
    }
    const auto* data = reinterpret_cast<const unsigned char*>(field.data());

    // Trailing filler two chunks at a time from the end, then one; what is
    // left at the front is the first chunk's first `end` bytes.
    std::size_t end = size;
    while (end >= 2 * kAvx2Chunk && Blank64(data + end - 2 * kAvx2Chunk)) {
        end -= 2 * kAvx2Chunk;
    }
    std::uint32_t notBlank = 0;
    while (end >= kAvx2Chunk && (notBlank = NotBlank32(data + end - kAvx2Chunk)) == 0) {
        end -= kAvx2Chunk;
    }
    if (end >= kAvx2Chunk) {
        end -= static_cast<std::size_t>(std::countl_zero(notBlank));
    } else {
        notBlank = NotBlank32(data) & ((1U << end) - 1U);
        if (notBlank == 0) {
            return out;
        }
        end = kAvx2Chunk - static_cast<std::size_t>(std::countl_zero(notBlank));
    }
    // Leading blanks: there is a byte that is not one before `end`.
    std::size_t first = 0;
    for (;;) {
        const std::size_t at = std::min(first, size - kAvx2Chunk);
        notBlank = NotBlank32(data + at) >> (first - at);
        if (notBlank != 0) {
            first += static_cast<std::size_t>(std::countr_zero(notBlank));
            break;
        }
        first = at + kAvx2Chunk;
    }

    const std::size_t length = end - first;
    if (length >= kAvx2Chunk) {
        // Whole chunks, the last one ending at the end and overlapping the one before.
        for (std::size_t done = 0; done + kAvx2Chunk < length; done += kAvx2Chunk) {
            Map32(data + first + done, out + done);
        }
        Map32(data + end - kAvx2Chunk, out + length - kAvx2Chunk);
    } else if (first + kAvx2Chunk <= size) {
        // A short text: the chunk from its start, all of it, within the
        // room a field of 32 bytes or more has.
        Map32(data + first, out);
    } else {
        // A short text at the field's end: the chunk around it, then the text's part.
        const std::size_t at = size - kAvx2Chunk;
        std::array<char, kAvx2Chunk> mapped{};
        Map32(data + at, mapped.data());
        CopyShort(mapped.data() + (first - at), length, out);
    }
    return out + length;
}

constexpr std::size_t kAvx512Chunk = 64;

// The first `count` of 64 bytes: a masked load reads, and faults on, no others.
[[gnu::target("avx512f,avx512bw,avx512vbmi"), gnu::always_inline]] inline __mmask64 Mask64(
    std::size_t count)
{
    return count >= kAvx512Chunk ? ~__mmask64{0} : (__mmask64{1} << count) - 1;
}

[[gnu::target("avx512f,avx512bw,avx512vbmi"), gnu::always_inline]] inline std::uint64_t NotBlank64(
    const unsigned char* at, std::size_t count)
{
    return _mm512_cmpgt_epu8_mask(_mm512_maskz_loadu_epi8(Mask64(count), at), _mm512_set1_epi8(32));
}

[[gnu::target("avx512f,avx512bw,avx512vbmi")]] char* PlainFieldAvx512(std::string_view field,
                                                                      char* out)
{
    const auto* data = reinterpret_cast<const unsigned char*>(field.data());
    std::size_t end = field.size();
    std::uint64_t notBlank = 0;
    while (end > 0) {
        const std::size_t at = end >= kAvx512Chunk ? end - kAvx512Chunk : 0;
        notBlank = NotBlank64(data + at, end - at);
        if (notBlank != 0) {
            end = at + kAvx512Chunk - static_cast<std::size_t>(std::countl_zero(notBlank));
            break;
        }
        end = at;
    }
    if (end == 0) {
        return out;
    }
    std::size_t first = 0;
    while ((notBlank = NotBlank64(data + first, end - first)) == 0) {
        first += kAvx512Chunk;
    }
    first += static_cast<std::size_t>(std::countr_zero(notBlank));

    // The whole map in four registers: two permutes look a byte up in each
    // half, its top bit chooses between them.
    const auto* map = kPlainTextMap.data();
    const __m512i map0 = _mm512_loadu_si512(map);
    const __m512i map1 = _mm512_loadu_si512(map + 64);
    const __m512i map2 = _mm512_loadu_si512(map + 128);
    const __m512i map3 = _mm512_loadu_si512(map + 192);
    const std::size_t length = end - first;
    for (std::size_t done = 0; done < length; done += kAvx512Chunk) {
        const __mmask64 mask = Mask64(length - done);
        const __m512i v = _mm512_maskz_loadu_epi8(mask, data + first + done);
        const __m512i lower = _mm512_permutex2var_epi8(map0, v, map1);
        const __m512i upper = _mm512_permutex2var_epi8(map2, v, map3);
        _mm512_mask_storeu_epi8(out + done, mask,
                                _mm512_mask_blend_epi8(_mm512_movepi8_mask(v), lower, upper));
    }
    return out + length;
}

}  // namespace

std::vector<std::pair<std::string_view, FieldWriter>> PlainFieldForms()
{
    std::vector<std::pair<std::string_view, FieldWriter>> forms;
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512bw")) {
        forms.emplace_back("AVX-512 VBMI", PlainFieldAvx512);
    }
    if (__builtin_cpu_supports("avx2")) {
        forms.emplace_back("AVX2", PlainFieldAvx2);
    }
    forms.emplace_back("portable", PlainField);
    return forms;
}

}  // namespace trallix
