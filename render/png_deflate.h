#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace chopmark::render {

// The Adler-32 checksum that ends a zlib stream, carried on from adler over
// size more bytes (start from 1).
[[nodiscard]] std::uint32_t pngAdler32(std::uint32_t adler, const unsigned char* data, std::size_t size);
// The same without vector instructions: where SSE2 is missing, and for tests.
[[nodiscard]] std::uint32_t pngAdler32Plain(std::uint32_t adler, const unsigned char* data, std::size_t size);

// Compresses the rows of a PNG picture into one zlib stream, for pictures
// that are mostly one flat colour with a few hundred others at the edges, as
// a seal is. There is no search: each byte is only compared with the pixel
// before it and with the row above, which is where such pictures repeat, and
// every band of rows gets a Huffman code of its own. Rows are unfiltered.
//
// Each row is written straight into the compressor's window: nextRow() gives
// the place for the pixel bytes of the next row, finish() ends the stream.
class PngRowDeflater {
public:
    // rowPixelBytes: bytes of one row's pixels, without the filter byte;
    // pixelBytes: 3 for RGB, 4 for RGBA.
    PngRowDeflater(std::size_t rowPixelBytes, int pixelBytes);

    // Where the next row's rowPixelBytes bytes go; valid until the next call.
    [[nodiscard]] unsigned char* nextRow();

    // Compresses what is left and gives the whole zlib stream. Call once,
    // after the last row.
    [[nodiscard]] std::vector<unsigned char> finish();

    // Code lengths of a prefix code for the counts of up to 286 symbols (more
    // are left at 0), none longer than maxBits, 0 for a count of 0. Public so
    // that the limit can be checked on its own.
    static void codeLengths(const std::uint32_t* counts, int symbols, int maxBits, std::uint8_t* lengths);

private:
    struct Token {
        std::uint16_t literalOrLength; // the byte, or a match length 3–258
        std::uint16_t distance; // 0 for a literal
    };

    void takeRow(const unsigned char* row);
    void writeBand(bool final);
    void findTokens(const unsigned char* begin, const unsigned char* end, const unsigned char* earliest);
    void writeBlock(const unsigned char* begin, std::size_t size, bool final);
    void writeStored(const unsigned char* begin, std::size_t size, bool final);
    void makeRoom(std::size_t bytes);
    void putByte(unsigned char byte) { out_[written_++] = byte; }
    // Adds count (at most 32) bits, first bit lowest; at most 4 bytes leave,
    // into room made before.
    void putBits(std::uint32_t bits, int count)
    {
        bitBuffer_ |= std::uint64_t(bits) << bitCount_;
        bitCount_ += count;
        if (bitCount_ >= 32) {
            for (int i = 0; i < 4; ++i) {
                putByte(static_cast<unsigned char>(bitBuffer_));
                bitBuffer_ >>= 8;
            }
            bitCount_ -= 32;
        }
    }
    void alignToByte();

    std::size_t rowBytes_; // with the filter byte
    std::size_t pixelBytes_;
    std::size_t rowsPerBand_;
    std::vector<unsigned char> window_; // the row before the band, then the band's rows
    std::size_t rowsFilled_ = 0; // rows of the band handed out; all but the last are taken
    bool haveHistory_ = false; // whether window_ starts with the row before the band
    std::uint32_t adler_ = 1;

    std::vector<Token> tokens_;
    std::array<std::uint32_t, 286> literalCounts_ {};
    std::array<std::uint32_t, 30> distanceCounts_ {};

    // The stream so far is out_'s first written_ bytes; makeRoom() grows
    // out_ ahead of the writes, so that each write need not check.
    std::vector<unsigned char> out_;
    std::size_t written_ = 0;
    std::uint64_t bitBuffer_ = 0;
    int bitCount_ = 0;
};

} // namespace chopmark::render
