#include "design_impression.h"

#include <QByteArray>

namespace chopmark::design {
namespace {

// FNV-1a over the bytes, then the finaliser of splitmix64 so that texts
// differing in one character give seeds that differ in about half their bits.
std::uint64_t mixedHash(const QByteArray& bytes)
{
    std::uint64_t h = 0xcbf29ce484222325ULL;
    for (const char c : bytes) {
        h ^= static_cast<unsigned char>(c);
        h *= 0x100000001b3ULL;
    }
    h ^= h >> 30;
    h *= 0xbf58476d1ce4e5b9ULL;
    h ^= h >> 27;
    h *= 0x94d049bb133111ebULL;
    h ^= h >> 31;
    return h;
}

constexpr double kAgedAmount = 0.5;
constexpr double kAgedMaxTurn = 3; // degrees: more looks careless rather than used

} // namespace

std::uint32_t seedFromTexts(const SealDesign& design)
{
    QByteArray bytes;
    // A separator no text holds, so that moving a character between rows changes the seed.
    for (const QString* text : { &design.title.text, &design.main.text, &design.under.text, &design.serial.text })
        bytes += text->toUtf8() + '\x1f';
    const std::uint64_t h = mixedHash(bytes);
    return static_cast<std::uint32_t>(h ^ (h >> 32));
}

Impression agedImpression(const SealDesign& design)
{
    Impression impression;
    impression.wear = kAgedAmount;
    impression.ink = kAgedAmount;
    impression.rough = kAgedAmount;
    impression.seed = seedFromTexts(design);
    // Tenths of a degree from -3 to 3, so that a batch is not turned all alike.
    const int steps = static_cast<int>(2 * kAgedMaxTurn * 10) + 1;
    const int tenth = static_cast<int>((impression.seed >> 7) % static_cast<std::uint32_t>(steps));
    impression.turn = (tenth - kAgedMaxTurn * 10) / 10.0;
    return impression;
}

} // namespace chopmark::design
