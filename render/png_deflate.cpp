#include "png_deflate.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace chopmark::render {
namespace {

constexpr std::size_t kMinMatch = 3;
constexpr std::size_t kMaxMatch = 258;
constexpr std::size_t kMaxDistance = 32768;
constexpr int kMaxCodeBits = 15;
constexpr int kMaxCodeLengthBits = 7;
constexpr int kEndOfBlock = 256;
constexpr int kLiteralSymbols = 286;
constexpr int kDistanceSymbols = 30;
constexpr int kCodeLengthSymbols = 19;
constexpr std::size_t kMaxStoredBytes = 65535;

// About this many bytes of rows share one Huffman code: small enough that the
// code follows the picture from the blank margin to the ring and the text,
// large enough that the code's own description costs little.
constexpr std::size_t kBandBytes = 128 * 1024;

// The largest count of bytes whose Adler-32 sums cannot overflow 32 bits,
// weighted sum included: 255 · n(n+1)/2 < 2^32.
constexpr std::size_t kAdlerChunk = 5552;
constexpr std::uint32_t kAdlerBase = 65521;

constexpr std::array<std::uint16_t, 29> kLengthBase { 3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31, 35, 43,
    51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258 };
constexpr std::array<std::uint8_t, 29> kLengthExtra { 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4,
    4, 4, 5, 5, 5, 5, 0 };
constexpr std::array<std::uint16_t, 30> kDistanceBase { 1, 2, 3, 4, 5, 7, 9, 13, 17, 25, 33, 49, 65, 97, 129, 193, 257,
    385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577 };
constexpr std::array<std::uint8_t, 30> kDistanceExtra { 0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9,
    9, 10, 10, 11, 11, 12, 12, 13, 13 };
// The order in which a block's header lists the lengths of the code-length code.
constexpr std::array<std::uint8_t, 19> kCodeLengthOrder { 16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1,
    15 };

// Index into kLengthBase for every match length 0–258 (only 3–258 are used).
constexpr std::array<std::uint8_t, kMaxMatch + 1> kLengthIndex = [] {
    std::array<std::uint8_t, kMaxMatch + 1> table {};
    std::size_t index = 0;
    for (std::size_t length = kMinMatch; length <= kMaxMatch; ++length) {
        while (index + 1 < kLengthBase.size() && kLengthBase[index + 1] <= length)
            ++index;
        table[length] = static_cast<std::uint8_t>(index);
    }
    return table;
}();

// The distance symbol of every distance, as zlib finds it: distances up to
// 256 one by one, longer ones by 128s (from 257 on, a symbol covers a
// multiple of 128 distances, starting one after a multiple of 128).
constexpr std::array<std::uint8_t, 512> kDistanceSymbolTable = [] {
    std::array<std::uint8_t, 512> table {};
    const auto symbolOf = [](std::size_t distance) {
        std::size_t symbol = kDistanceBase.size() - 1;
        while (kDistanceBase[symbol] > distance)
            --symbol;
        return static_cast<std::uint8_t>(symbol);
    };
    for (std::size_t d = 1; d <= 256; ++d)
        table[d - 1] = symbolOf(d);
    for (std::size_t i = 2; i < 256; ++i)
        table[256 + i] = symbolOf(i * 128 + 1);
    return table;
}();

std::size_t distanceSymbol(std::size_t distance)
{
    return distance <= 256 ? kDistanceSymbolTable[distance - 1] : kDistanceSymbolTable[256 + ((distance - 1) >> 7)];
}

// Huffman codes are sent from their first bit on, the reverse of how the
// rest of the stream packs numbers.
std::uint16_t reversed(std::uint32_t code, int bits)
{
    std::uint32_t result = 0;
    for (int i = 0; i < bits; ++i) {
        result = (result << 1) | (code & 1);
        code >>= 1;
    }
    return static_cast<std::uint16_t>(result);
}

// The canonical codes for the lengths, bit-reversed, ready for the bit writer.
void canonicalCodes(const std::uint8_t* lengths, int symbols, std::uint16_t* codes)
{
    std::array<std::uint32_t, kMaxCodeBits + 1> perLength {};
    for (int s = 0; s < symbols; ++s)
        ++perLength[lengths[s]];
    perLength[0] = 0;
    std::array<std::uint32_t, kMaxCodeBits + 1> next {};
    std::uint32_t code = 0;
    for (int bits = 1; bits <= kMaxCodeBits; ++bits) {
        code = (code + perLength[static_cast<std::size_t>(bits - 1)]) << 1;
        next[static_cast<std::size_t>(bits)] = code;
    }
    for (int s = 0; s < symbols; ++s) {
        const int bits = lengths[s];
        codes[s] = bits == 0 ? 0 : reversed(next[static_cast<std::size_t>(bits)]++, bits);
    }
}

// A code of one symbol is not a full code, which inflaters refuse for the
// code-length code and some for the others; a code of two or more symbols
// from Huffman's method is always full, so each code gets at least two.
template<std::size_t N> void useAtLeastTwo(std::array<std::uint32_t, N>& counts)
{
    int used = static_cast<int>(std::count_if(counts.begin(), counts.end(), [](std::uint32_t c) { return c > 0; }));
    for (std::size_t s = 0; used < 2 && s < N; ++s) {
        if (counts[s] == 0) {
            counts[s] = 1;
            ++used;
        }
    }
}

// The lengths of a block's two codes, as the block's header sends them:
// runs of zeros (17, 18) and repeats of the length before (16) shortened.
struct LengthRun {
    std::uint8_t symbol;
    std::uint8_t extra;
};

std::vector<LengthRun> runLengths(const std::uint8_t* lengths, std::size_t count)
{
    std::vector<LengthRun> runs;
    std::size_t i = 0;
    while (i < count) {
        const std::uint8_t value = lengths[i];
        std::size_t run = 1;
        while (i + run < count && lengths[i + run] == value)
            ++run;
        i += run;
        if (value == 0) {
            while (run >= 11) {
                const std::size_t n = std::min<std::size_t>(run, 138);
                runs.push_back({ 18, static_cast<std::uint8_t>(n - 11) });
                run -= n;
            }
            if (run >= 3) {
                runs.push_back({ 17, static_cast<std::uint8_t>(run - 3) });
                run = 0;
            }
        } else {
            runs.push_back({ value, 0 });
            --run;
            while (run >= 3) {
                const std::size_t n = std::min<std::size_t>(run, 6);
                runs.push_back({ 16, static_cast<std::uint8_t>(n - 3) });
                run -= n;
            }
        }
        for (; run > 0; --run)
            runs.push_back({ value, 0 });
    }
    return runs;
}

int runExtraBits(int symbol)
{
    return symbol == 16 ? 2 : symbol == 17 ? 3 : symbol == 18 ? 7 : 0;
}

// How many equal bytes p and earlier hold, up to room. earlier may overlap p:
// a match may copy what it has just copied, as with a run of one colour.
std::size_t matchLength(const unsigned char* p, const unsigned char* earlier, std::size_t room)
{
    std::size_t length = 0;
#if defined(__SSE2__)
    while (length + 16 <= room) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + length));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(earlier + length));
        const auto equal = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(a, b)));
        if (equal != 0xffff)
            return length + static_cast<std::size_t>(std::countr_one(equal));
        length += 16;
    }
#endif
    if constexpr (std::endian::native == std::endian::little) {
        while (length + 8 <= room) {
            std::uint64_t a;
            std::uint64_t b;
            std::memcpy(&a, p + length, 8);
            std::memcpy(&b, earlier + length, 8);
            if (a != b)
                return length + static_cast<std::size_t>(std::countr_zero(a ^ b)) / 8;
            length += 8;
        }
    }
    while (length < room && p[length] == earlier[length])
        ++length;
    return length;
}

} // namespace

std::uint32_t pngAdler32Plain(std::uint32_t adler, const unsigned char* data, std::size_t size)
{
    std::uint32_t a = adler & 0xffff;
    std::uint32_t b = adler >> 16;
    while (size > 0) {
        // Over n bytes, b gains n times a plus each byte times the number of
        // bytes from it to the end; written so, the loop has no chain from
        // one byte to the next and the compiler can run it in vector registers.
        const auto n = static_cast<std::uint32_t>(std::min(size, kAdlerChunk));
        std::uint32_t sum = 0;
        std::uint32_t weighted = 0;
        for (std::uint32_t i = 0; i < n; ++i) {
            sum += data[i];
            weighted += (n - i) * data[i];
        }
        b = static_cast<std::uint32_t>((b + std::uint64_t(a) * n + weighted) % kAdlerBase);
        a = (a + sum) % kAdlerBase;
        data += n;
        size -= n;
    }
    return (b << 16) | a;
}

std::uint32_t pngAdler32(std::uint32_t adler, const unsigned char* data, std::size_t size)
{
#if defined(__SSE2__)
    // The same sums 16 bytes at a time. Per block of 16, b gains 16 times the
    // sum of all blocks before it in the chunk (kept in before), plus the
    // bytes weighted 16 down to 1 (16-bit products, added in pairs by
    // pmaddwd). 5552 bytes is still the longest chunk whose lanes cannot
    // overflow. Every x86-64 processor has SSE2, so this is the way taken there.
    constexpr std::size_t kBlock = 16;
    constexpr std::size_t kChunkBlocks = kAdlerChunk / kBlock;
    std::uint32_t a = adler & 0xffff;
    std::uint32_t b = adler >> 16;
    const __m128i zero = _mm_setzero_si128();
    const __m128i firstWeights = _mm_setr_epi16(16, 15, 14, 13, 12, 11, 10, 9);
    const __m128i lastWeights = _mm_setr_epi16(8, 7, 6, 5, 4, 3, 2, 1);
    while (size >= kBlock) {
        const std::size_t blocks = std::min(size / kBlock, kChunkBlocks);
        __m128i sums = zero;
        __m128i before = zero;
        __m128i weighted = zero;
        for (std::size_t j = 0; j < blocks; ++j) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + j * kBlock));
            before = _mm_add_epi32(before, sums);
            sums = _mm_add_epi32(sums, _mm_sad_epu8(x, zero));
            weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpacklo_epi8(x, zero), firstWeights));
            weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpackhi_epi8(x, zero), lastWeights));
        }
        alignas(16) std::uint32_t lanes[3][4];
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes[0]), sums);
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes[1]), before);
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes[2]), weighted);
        // _mm_sad_epu8 leaves its two sums in lanes 0 and 2.
        const std::uint64_t sum = std::uint64_t(lanes[0][0]) + lanes[0][2];
        const std::uint64_t sumsBefore = std::uint64_t(lanes[1][0]) + lanes[1][2];
        const std::uint64_t products = std::uint64_t(lanes[2][0]) + lanes[2][1] + lanes[2][2] + lanes[2][3];
        const std::size_t n = blocks * kBlock;
        b = static_cast<std::uint32_t>((b + std::uint64_t(a) * n + sumsBefore * kBlock + products) % kAdlerBase);
        a = static_cast<std::uint32_t>((a + sum) % kAdlerBase);
        data += n;
        size -= n;
    }
    return pngAdler32Plain((b << 16) | a, data, size);
#else
    return pngAdler32Plain(adler, data, size);
#endif
}

void PngRowDeflater::codeLengths(const std::uint32_t* counts, int symbols, int maxBits, std::uint8_t* lengths)
{
    std::fill(lengths, lengths + symbols, std::uint8_t(0));
    symbols = std::min(symbols, kLiteralSymbols);
    // The symbols in use, rarest first.
    std::array<int, kLiteralSymbols> order {};
    int used = 0;
    for (int s = 0; s < symbols; ++s) {
        if (counts[s] > 0)
            order[static_cast<std::size_t>(used++)] = s;
    }
    if (used == 0)
        return;
    if (used == 1) {
        lengths[order[0]] = 1;
        return;
    }
    std::sort(order.begin(), order.begin() + used,
        [counts](int x, int y) { return counts[x] < counts[y] || (counts[x] == counts[y] && x < y); });

    // Huffman's tree from the sorted leaves: the nodes it makes come out in
    // order of weight, so the two lightest are always at the head of the
    // leaves or of the made nodes, and no heap is needed.
    const int nodes = 2 * used - 1;
    std::array<std::uint64_t, 2 * kLiteralSymbols> weight {};
    std::array<int, 2 * kLiteralSymbols> parent {};
    for (int i = 0; i < used; ++i)
        weight[static_cast<std::size_t>(i)] = counts[order[static_cast<std::size_t>(i)]];
    int nextLeaf = 0;
    int nextMade = used;
    int made = used;
    const auto lightest = [&] {
        if (nextLeaf < used
            && (nextMade >= made
                || weight[static_cast<std::size_t>(nextLeaf)] <= weight[static_cast<std::size_t>(nextMade)]))
            return nextLeaf++;
        return nextMade++;
    };
    while (made < nodes) {
        const int x = lightest();
        const int y = lightest();
        weight[static_cast<std::size_t>(made)]
            = weight[static_cast<std::size_t>(x)] + weight[static_cast<std::size_t>(y)];
        parent[static_cast<std::size_t>(x)] = made;
        parent[static_cast<std::size_t>(y)] = made;
        ++made;
    }
    // A parent always comes after its children, so depths fill in from the root down.
    std::array<int, 2 * kLiteralSymbols> depth {};
    for (int i = nodes - 2; i >= 0; --i)
        depth[static_cast<std::size_t>(i)] = depth[static_cast<std::size_t>(parent[static_cast<std::size_t>(i)])] + 1;

    // Too deep codes are cut to maxBits, and the code, now over-full, is
    // mended by moving one code at a time down a level from the deepest
    // shorter one (as zlib-alike encoders do) until it is exactly full.
    std::array<std::uint32_t, kMaxCodeBits + 1> perLength {};
    for (int i = 0; i < used; ++i)
        ++perLength[static_cast<std::size_t>(std::min(depth[static_cast<std::size_t>(i)], maxBits))];
    std::uint32_t total = 0;
    for (int bits = 1; bits <= maxBits; ++bits)
        total += perLength[static_cast<std::size_t>(bits)] << (maxBits - bits);
    while (total > (1u << maxBits)) {
        --perLength[static_cast<std::size_t>(maxBits)];
        for (int bits = maxBits - 1; bits > 0; --bits) {
            if (perLength[static_cast<std::size_t>(bits)] > 0) {
                --perLength[static_cast<std::size_t>(bits)];
                perLength[static_cast<std::size_t>(bits + 1)] += 2;
                break;
            }
        }
        --total;
    }
    // The longest codes go to the rarest symbols.
    int next = 0;
    for (int bits = maxBits; bits >= 1; --bits) {
        for (std::uint32_t k = 0; k < perLength[static_cast<std::size_t>(bits)]; ++k)
            lengths[order[static_cast<std::size_t>(next++)]] = static_cast<std::uint8_t>(bits);
    }
}

void PngRowDeflater::makeRoom(std::size_t bytes)
{
    if (out_.size() - written_ < bytes)
        out_.resize(std::max(2 * out_.size(), written_ + bytes));
}

void PngRowDeflater::alignToByte()
{
    makeRoom(8);
    bitCount_ = (bitCount_ + 7) & ~7;
    while (bitCount_ > 0) {
        putByte(static_cast<unsigned char>(bitBuffer_));
        bitBuffer_ >>= 8;
        bitCount_ -= 8;
    }
}

PngRowDeflater::PngRowDeflater(std::size_t rowPixelBytes, int pixelBytes)
    : rowBytes_(rowPixelBytes + 1)
    , pixelBytes_(static_cast<std::size_t>(pixelBytes))
    , rowsPerBand_(std::max<std::size_t>(1, kBandBytes / rowBytes_))
    , window_(rowBytes_ * (1 + rowsPerBand_))
{
    tokens_.reserve(rowsPerBand_ * rowBytes_);
    // zlib's header: deflate with a 32 KiB window, no dictionary, "fastest"
    // as the level hint; 0x7801 is a multiple of 31 as the header must be.
    makeRoom(2);
    putByte(0x78);
    putByte(0x01);
}

unsigned char* PngRowDeflater::nextRow()
{
    // Each row is summed and matched while it is fresh in the cache.
    if (rowsFilled_ > 0)
        takeRow(window_.data() + rowBytes_ * rowsFilled_);
    if (rowsFilled_ == rowsPerBand_)
        writeBand(false);
    unsigned char* row = window_.data() + rowBytes_ * (1 + rowsFilled_);
    row[0] = 0; // filter type None
    ++rowsFilled_;
    return row + 1;
}

std::vector<unsigned char> PngRowDeflater::finish()
{
    if (rowsFilled_ > 0)
        takeRow(window_.data() + rowBytes_ * rowsFilled_);
    writeBand(true);
    alignToByte();
    makeRoom(4);
    for (int shift = 24; shift >= 0; shift -= 8)
        putByte(static_cast<unsigned char>(adler_ >> shift));
    out_.resize(written_);
    return std::move(out_);
}

void PngRowDeflater::takeRow(const unsigned char* row)
{
    adler_ = pngAdler32(adler_, row, rowBytes_);
    const unsigned char* band = window_.data() + rowBytes_;
    findTokens(row, row + rowBytes_, haveHistory_ ? window_.data() : band);
}

void PngRowDeflater::writeBand(bool final)
{
    unsigned char* band = window_.data() + rowBytes_;
    const std::size_t size = rowsFilled_ * rowBytes_;
    writeBlock(band, size, final);
    // The band's last row stays in reach of the next band's first row.
    if (size > 0) {
        std::memcpy(window_.data(), band + size - rowBytes_, rowBytes_);
        haveHistory_ = true;
    }
    rowsFilled_ = 0;
    tokens_.clear();
    literalCounts_.fill(0);
    distanceCounts_.fill(0);
}

void PngRowDeflater::findTokens(const unsigned char* p, const unsigned char* end, const unsigned char* earliest)
{
    const std::size_t left = pixelBytes_;
    const std::size_t above = rowBytes_;
    const bool aboveInReach = above <= kMaxDistance;
    while (p < end) {
        const std::size_t room = std::min<std::size_t>(static_cast<std::size_t>(end - p), kMaxMatch);
        const auto behind = static_cast<std::size_t>(p - earliest);
        std::size_t best = 0;
        std::size_t distance = 0;
        // At the smoothed edges most bytes start no match at all; the first
        // byte tells, before the longer comparison is called.
        if (room >= kMinMatch) {
            if (behind >= left && p[0] == p[-static_cast<std::ptrdiff_t>(left)]) {
                best = matchLength(p, p - left, room);
                distance = left;
            }
            if (aboveInReach && best < room && behind >= above && p[0] == p[-static_cast<std::ptrdiff_t>(above)]) {
                const std::size_t length = matchLength(p, p - above, room);
                if (length > best) {
                    best = length;
                    distance = above;
                }
            }
        }
        if (best >= kMinMatch) {
            tokens_.push_back({ static_cast<std::uint16_t>(best), static_cast<std::uint16_t>(distance) });
            ++literalCounts_[257 + std::size_t(kLengthIndex[best])];
            ++distanceCounts_[distanceSymbol(distance)];
            p += best;
        } else {
            tokens_.push_back({ *p, 0 });
            ++literalCounts_[*p];
            ++p;
        }
    }
}

void PngRowDeflater::writeBlock(const unsigned char* begin, std::size_t size, bool final)
{
    if (size == 0) {
        writeStored(begin, size, final);
        return;
    }
    std::array<std::uint32_t, kLiteralSymbols> literalCounts = literalCounts_;
    literalCounts[kEndOfBlock] = 1;
    std::array<std::uint32_t, kDistanceSymbols> distanceCounts = distanceCounts_;
    useAtLeastTwo(literalCounts);
    useAtLeastTwo(distanceCounts);

    std::array<std::uint8_t, kLiteralSymbols> literalLengths {};
    std::array<std::uint8_t, kDistanceSymbols> distanceLengths {};
    codeLengths(literalCounts.data(), kLiteralSymbols, kMaxCodeBits, literalLengths.data());
    codeLengths(distanceCounts.data(), kDistanceSymbols, kMaxCodeBits, distanceLengths.data());
    int literalsSent = kLiteralSymbols;
    while (literalsSent > 257 && literalLengths[static_cast<std::size_t>(literalsSent - 1)] == 0)
        --literalsSent;
    int distancesSent = kDistanceSymbols;
    while (distancesSent > 1 && distanceLengths[static_cast<std::size_t>(distancesSent - 1)] == 0)
        --distancesSent;
    // Both codes' lengths in one list, as the header sends them.
    std::array<std::uint8_t, kLiteralSymbols + kDistanceSymbols> lengths {};
    std::copy_n(literalLengths.begin(), literalsSent, lengths.begin());
    std::copy_n(distanceLengths.begin(), distancesSent, lengths.begin() + literalsSent);
    const std::vector<LengthRun> runs
        = runLengths(lengths.data(), static_cast<std::size_t>(literalsSent + distancesSent));

    std::array<std::uint32_t, kCodeLengthSymbols> runCounts {};
    for (const LengthRun& run : runs)
        ++runCounts[run.symbol];
    useAtLeastTwo(runCounts);
    std::array<std::uint8_t, kCodeLengthSymbols> runLengthsOfCode {};
    codeLengths(runCounts.data(), kCodeLengthSymbols, kMaxCodeLengthBits, runLengthsOfCode.data());
    int runLengthsSent = kCodeLengthSymbols;
    while (runLengthsSent > 4 && runLengthsOfCode[kCodeLengthOrder[static_cast<std::size_t>(runLengthsSent - 1)]] == 0)
        --runLengthsSent;

    // The block's size in bits with this code, to weigh it against storing.
    std::uint64_t bits = 3 + 5 + 5 + 4 + 3 * std::uint64_t(runLengthsSent);
    for (const LengthRun& run : runs)
        bits += runLengthsOfCode[run.symbol] + std::uint64_t(runExtraBits(run.symbol));
    for (std::size_t s = 0; s < kLiteralSymbols; ++s) {
        const std::uint64_t extra = s > kEndOfBlock ? kLengthExtra[s - 257] : 0;
        bits += literalCounts_[s] * (literalLengths[s] + extra);
    }
    bits += literalLengths[kEndOfBlock];
    for (std::size_t s = 0; s < kDistanceSymbols; ++s)
        bits += distanceCounts_[s] * std::uint64_t(distanceLengths[s] + kDistanceExtra[s]);
    const std::uint64_t storedPieces = (size + kMaxStoredBytes - 1) / kMaxStoredBytes;
    const std::uint64_t storedBits = 8 * (size + 5 * storedPieces) + 3 + 7;
    if (bits >= storedBits) {
        writeStored(begin, size, final);
        return;
    }

    std::array<std::uint16_t, kLiteralSymbols> literalCodes {};
    std::array<std::uint16_t, kDistanceSymbols> distanceCodes {};
    std::array<std::uint16_t, kCodeLengthSymbols> runCodes {};
    canonicalCodes(literalLengths.data(), kLiteralSymbols, literalCodes.data());
    canonicalCodes(distanceLengths.data(), kDistanceSymbols, distanceCodes.data());
    canonicalCodes(runLengthsOfCode.data(), kCodeLengthSymbols, runCodes.data());

    // A literal takes at most 15 bits, a match 15 + 5 + 15 + 13; the header
    // at most 17 + 19 · 3 + 316 · 14 bits.
    makeRoom(tokens_.size() * 6 + 1024);
    putBits(final ? 1 : 0, 1);
    putBits(2, 2); // dynamic Huffman codes
    putBits(static_cast<std::uint32_t>(literalsSent - 257), 5);
    putBits(static_cast<std::uint32_t>(distancesSent - 1), 5);
    putBits(static_cast<std::uint32_t>(runLengthsSent - 4), 4);
    for (int i = 0; i < runLengthsSent; ++i)
        putBits(runLengthsOfCode[kCodeLengthOrder[static_cast<std::size_t>(i)]], 3);
    for (const LengthRun& run : runs) {
        putBits(runCodes[run.symbol], runLengthsOfCode[run.symbol]);
        putBits(run.extra, runExtraBits(run.symbol));
    }

    for (const Token& token : tokens_) {
        if (token.distance == 0) {
            putBits(literalCodes[token.literalOrLength], literalLengths[token.literalOrLength]);
            continue;
        }
        // Code and extra bits together stay within 32 bits: 15 + 5, and 15 + 13.
        const std::size_t lengthIndex = kLengthIndex[token.literalOrLength];
        const std::size_t lengthSymbol = 257 + lengthIndex;
        putBits(literalCodes[lengthSymbol]
                | std::uint32_t(token.literalOrLength - kLengthBase[lengthIndex]) << literalLengths[lengthSymbol],
            literalLengths[lengthSymbol] + kLengthExtra[lengthIndex]);
        const std::size_t distanceIndex = distanceSymbol(token.distance);
        putBits(distanceCodes[distanceIndex]
                | std::uint32_t(token.distance - kDistanceBase[distanceIndex]) << distanceLengths[distanceIndex],
            distanceLengths[distanceIndex] + kDistanceExtra[distanceIndex]);
    }
    putBits(literalCodes[kEndOfBlock], literalLengths[kEndOfBlock]);
}

void PngRowDeflater::writeStored(const unsigned char* begin, std::size_t size, bool final)
{
    do {
        const std::size_t n = std::min(size, kMaxStoredBytes);
        makeRoom(8);
        putBits(final && n == size ? 1 : 0, 1);
        putBits(0, 2); // stored
        alignToByte();
        const auto length = static_cast<std::uint16_t>(n);
        const auto complement = static_cast<std::uint16_t>(~length);
        makeRoom(4 + n);
        putByte(static_cast<unsigned char>(length & 0xff));
        putByte(static_cast<unsigned char>(length >> 8));
        putByte(static_cast<unsigned char>(complement & 0xff));
        putByte(static_cast<unsigned char>(complement >> 8));
        if (n > 0)
            std::memcpy(out_.data() + written_, begin, n);
        written_ += n;
        begin += n;
        size -= n;
    } while (size > 0);
}

} // namespace chopmark::render
