/*
 * Decodes surface states into byte offsets and moves texels through them. The Surface constructor
 * reads the fields into a Description, lets one of three layout methods fill m_levels and the
 * strides, and ends with CheckExtent, which finds out how many bytes are mapped. After that Read,
 * Write and Fetch get their place from Offset, which yields kOutside beyond the surface, and test
 * it against the mapped bytes. MediaSurface stands apart: it checks its memory once, when it is
 * made, and clamps coordinates.
 */
#include "sim/gpu/surface.h"

#include <algorithm>
#include <bit>

#include "sim/gpu/fault.h"

namespace sim::gpu {
namespace {

enum class SurfaceType : uint32_t { Image1D = 0, Image2D = 1, Image3D = 2, Buffer = 4, Null = 7 };

constexpr uint32_t kRawFormat = 0x1FF;

// Three bits for each channel, red highest: 4 to 7 select R to A.
constexpr uint32_t kSelectBits = 3;
constexpr uint32_t kSelectRed = 4;
constexpr uint32_t kIdentitySelects = 04567;

// The rows that an array pitch keeps for the levels from 2 on, in vertical alignment units.
constexpr uint32_t kMipTailUnits = 12;

SurfaceType TypeOf(const uint32_t* state) { return SurfaceType{Bits(state[0], 31, 29)}; }
uint32_t FormatOf(const uint32_t* state) { return Bits(state[0], 26, 18); }
Address BaseOf(const uint32_t* state, Generation generation) { return state[generation == Generation::Kov7 ? 1 : 8]; }

// A buffer spreads its count over the width, height and depth fields.
uint32_t BufferElements(const uint32_t* state) {
    if (Bits(state[2], 13, 7) != 0) throw Fault("the width field of a buffer surface exceeds 7 bits");
    // The fields hold the count less one: 1000 elements are stored as 999, with 103 in the width
    // field and 7 in the height field, as 7 * 128 + 103 = 999.
    return (Bits(state[2], 6, 0) | Bits(state[2], 29, 16) << 7 | BitsInPlace(state[3], 30, 21)) + 1;
}

uint32_t Minify(uint32_t size, uint32_t level) { return std::max(size >> level, 1u); }

}  // namespace

void CheckRawBuffer(const uint32_t* state, Generation generation, const AddressSpace& memory) {
    // A Kov7 media state begins with its address, which may look like anything; its format sets these bits.
    const bool media = Bits(state[2], 31, 30) != 0;
    if (media || TypeOf(state) != SurfaceType::Buffer || FormatOf(state) != kRawFormat) return;
    // The size is rounded up to whole dwords, which the allocation need not be.
    const uint32_t size = BufferElements(state);
    // Only the first byte of the last dword must be live: a size of 8 asks for 8 - 7 % 4 = 5
    // bytes, and a size of 5 asks for 5 too.
    memory.Require(BaseOf(state, generation), size - (size - 1) % sizeof(uint32_t), "a buffer surface");
}

struct Surface::Description {
    uint32_t width, height, depth;
    uint32_t pitch;
    uint32_t columnUnit, rowUnit;
    uint32_t xOffset, yOffset;
    uint32_t firstLayer;
    uint32_t firstLevel, levelCount;
    uint32_t sampleCountLog2;
    bool interleavedSamples;
    uint32_t arrayPitch;  // in rows

    // Depth surfaces keep a pixel's samples together, in a block that is as wide as it is high, or twice as wide.
    uint32_t SampleColumnsLog2() const { return interleavedSamples ? (sampleCountLog2 + 1) / 2 : 0; }
    // Eight samples have a log2 of 3, hence 4 columns by 2 rows; two samples take 2 by 1.
    uint32_t SampleRowsLog2() const { return interleavedSamples ? sampleCountLog2 / 2 : 0; }

    uint32_t Columns(uint32_t level) const { return Padded(Minify(width, level), SampleColumnsLog2(), columnUnit); }
    uint32_t Rows(uint32_t level) const { return Padded(Minify(height, level), SampleRowsLog2(), rowUnit); }

    static uint32_t Padded(uint32_t pixels, uint32_t samplesLog2, uint32_t unit) {
        // Interleaved pixels are first rounded up to pairs: 5 pixels with two sample columns each
        // take 6 * 2 = 12 columns, then 16 if the unit is 8.
        return AlignUp(samplesLog2 == 0 ? pixels : AlignUp(pixels, 2) << samplesLog2, unit);
    }
};

Surface::Description Surface::Describe(const uint32_t* state, Generation generation) {
    Description description = {
        .width = TypeOf(state) == SurfaceType::Buffer ? BufferElements(state) : Bits(state[2], 13, 0) + 1,
        .height = Bits(state[2], 29, 16) + 1,
        .depth = Bits(state[3], 31, 21) + 1,
        .pitch = Bits(state[3], 17, 0) + 1,
        .xOffset = Bits(state[5], 31, 25) * 4,
        .firstLayer = Bits(state[4], 28, 18),
        .firstLevel = Bits(state[5], 7, 4),
        .levelCount = Bits(state[5], 3, 0) + 1,
        .sampleCountLog2 = Bits(state[4], 5, 3),
        .interleavedSamples = Bit(state[4], 6),
    };
    // The units, yOffset and arrayPitch are still zero and depend on the generation. The units
    // must come first, because Rows pads with rowUnit.
    if (generation == Generation::Kov7) {
        description.columnUnit = 4 << Bits(state[0], 15, 15);
        description.rowUnit = 2 << Bits(state[0], 17, 16);
        description.yOffset = Bits(state[5], 23, 20) * 2;
        const bool onlyFirstLevel = Bit(state[0], 10);
        // Without samples, a height of 64 and a rowUnit of 4 give 64 + 32 + 12 * 4 = 144 rows, or
        // just 64 when only the first level is kept.
        description.arrayPitch =
            description.Rows(0) + (onlyFirstLevel ? 0 : description.Rows(1) + kMipTailUnits * description.rowUnit);
    } else {
        description.columnUnit = 2 << Bits(state[0], 15, 14);
        description.rowUnit = 2 << Bits(state[0], 17, 16);
        description.yOffset = Bits(state[5], 23, 21) * 4;
        description.arrayPitch = Bits(state[1], 14, 0) * 4;
    }
    return description;
}

Surface::Surface(const uint32_t* state, Generation generation, const AddressSpace& memory) {
    const SurfaceType type = TypeOf(state);
    // A null surface keeps the member defaults. With no levels and no mapped bytes, Read gives
    // zeros and Write does nothing, and neither reaches the missing format.
    if (type == SurfaceType::Null) return;

    m_format = FindFormat(FormatOf(state));
    if (!m_format) throw Fault(Printed("unknown surface format 0x%03X", FormatOf(state)));
    m_channelSelects = Bits(state[7], 27, 16);
    for (uint32_t channel = 0; channel < std::tuple_size_v<Texel>; ++channel) {
        // Decode takes a select modulo 4, which drops this bit, so a select without it would pass
        // for a channel.
        if (!((m_channelSelects >> (channel * kSelectBits)) & kSelectRed)) throw Fault("a channel select is not set");
    }

    const Description description = Describe(state, generation);
    m_base = HostPointer(BaseOf(state, generation));
    m_columnBytes = m_format->bytes;
    m_rowBytes = description.pitch;
    m_levelCount = description.levelCount;
    // Right for the image types, whose values 0 to 2 become 1 to 3 axes; LayOutBuffer sets its own
    // count. These fields must be set before the switch, as the layouts adjust some of them.
    m_dimensions = static_cast<uint32_t>(type) + 1;
    switch (type) {
    case SurfaceType::Buffer: LayOutBuffer(description); break;
    case SurfaceType::Image1D:
    case SurfaceType::Image2D: LayOutLayers(description); break;
    case SurfaceType::Image3D: LayOutVolume(description); break;
    default: throw Fault(Printed("unknown surface type %u", static_cast<uint32_t>(type)));
    }
    CheckExtent(memory);
}

void Surface::LayOutBuffer(const Description& description) {
    m_dimensions = 1;
    m_columnBytes = description.pitch;
    m_levelCount = 1;
    m_levels[0] = {.size = {description.width, 1, 1}};
}

// Level 1 lies under level 0; the later ones form a column to its right. Samples that are not interleaved are layers.
void Surface::LayOutLayers(const Description& description) {
    const uint32_t pitch = description.pitch;
    m_sampleCount = 1 << description.sampleCountLog2;
    m_sampleColumnsLog2 = description.SampleColumnsLog2();
    // Interleaved samples go on in the next row of the pixel's block; otherwise the next sample is
    // a whole array pitch further on.
    m_sampleRowBytes = description.interleavedSamples ? pitch : description.arrayPitch * pitch;
    m_columnBytes <<= m_sampleColumnsLog2;
    m_rowBytes <<= description.SampleRowsLog2();

    const uint32_t layerBytes = description.arrayPitch * pitch * (description.interleavedSamples ? 1 : m_sampleCount);
    // With a first layer of 0, a depth of 1 and no separate samples, the layer stride is only ever
    // multiplied by zero, so a missing array pitch is accepted.
    const bool layered =
        description.firstLayer + description.depth > 1 || (m_sampleCount > 1 && !description.interleavedSamples);
    if (layered && layerBytes == 0) throw Fault("a surface with layers has no array pitch");

    uint32_t column = description.xOffset;
    uint32_t row = description.yOffset;
    // Starts at level 0 even when firstLevel is higher, since each place depends on the levels
    // before it.
    for (uint32_t level = 0; level < description.firstLevel + m_levelCount; ++level) {
        if (level >= description.firstLevel) {
            m_levels[level - description.firstLevel] = {
                .offset = description.firstLayer * layerBytes + row * pitch + column * m_format->bytes,
                .size = {Minify(description.width, level), Minify(description.height, level), description.depth},
                .sliceRowBytes = layerBytes,
            };
        }
        // For 64 by 64 pixels, units of 4 and no offsets, level 1 is at row 64; level 2 moves
        // right to column 32 of that row, and level 3 goes 16 rows below it.
        if (level == 1) {
            column += description.Columns(level);
        } else {
            row += description.Rows(level);
        }
    }
}

// The levels lie under one another, and level n has 2^n slices to a row.
void Surface::LayOutVolume(const Description& description) {
    uint32_t offset = 0;
    for (uint32_t level = 0; level < description.firstLevel + m_levelCount; ++level) {
        const Level placed = {
            .offset = offset,
            .size = {Minify(description.width, level), Minify(description.height, level),
                     Minify(description.depth, level)},
            .sliceColumnsLog2 = level,
            .sliceColumnBytes = description.Columns(level) * m_format->bytes,
            .sliceRowBytes = description.Rows(level) * description.pitch,
        };
        if (level >= description.firstLevel) m_levels[level - description.firstLevel] = placed;
        // Rounds up to whole rows of slices: a depth of 8 takes 8 rows at level 0, and its 4
        // slices at level 1 take (3 >> 1) + 1 = 2 rows.
        offset += (((placed.size[2] - 1) >> level) + 1) * placed.sliceRowBytes;
    }
}

// The last element may overhang: a transfer's view of wide elements is rounded up. Of a multisampled surface only the
// first sample is checked, since Kov7 describes two samples as four.
void Surface::CheckExtent(const AddressSpace& memory) {
    uint32_t lastOffset = 0;
    for (uint32_t level = 0; level < m_levelCount; ++level) {
        const auto& size = m_levels[level].size;
        const Position last = {static_cast<int32_t>(size[0] - 1), static_cast<int32_t>(size[1] - 1),
                               static_cast<int32_t>(size[2] - 1)};
        lastOffset = std::max(lastOffset, Offset(level, m_sampleCount > 1 ? Position{} : last, 0));
    }
    // Asks only for the bytes before the last element, which lets that one overhang, but for at
    // least one byte when there is a single element at offset 0.
    memory.Require(AddressOf(m_base), std::max(lastOffset, 1u), "an image surface");
    const uint32_t wanted = m_sampleCount > 1 ? UINT32_MAX : lastOffset + m_format->bytes;
    m_mappedBytes = memory.Map().MappedBytes(AddressOf(m_base), wanted);
}

inline uint32_t Surface::Offset(uint32_t levelIndex, const Position& position, uint32_t sample) const {
    const Level& level = m_levels[levelIndex];
    // Unsigned, so that a negative coordinate becomes huge and fails the range check.
    const uint32_t x = position[0], y = position[1], z = position[2];
    if (x >= level.size[0] || y >= level.size[1] || z >= level.size[2]) return kOutside;

    // Slices and samples alike fill a row of 2^n places before they begin the next.
    const auto place = [](uint32_t index, uint32_t columnsLog2, uint32_t columnBytes, uint32_t rowBytes) {
        // With two slices to a row, slice 3 is at column 3 & 1 = 1 of row 3 >> 1 = 1.
        return (index & ((1u << columnsLog2) - 1)) * columnBytes + (index >> columnsLog2) * rowBytes;
    };
    uint32_t offset = level.offset + x * m_columnBytes + y * m_rowBytes;
    if (z != 0) offset += place(z, level.sliceColumnsLog2, level.sliceColumnBytes, level.sliceRowBytes);
    if (sample != 0) offset += place(sample, m_sampleColumnsLog2, m_format->bytes, m_sampleRowBytes);
    return offset;
}

inline uint32_t Surface::Offset(const int32_t* coordinate) const {
    // A 1-D surface takes its layer from the second coordinate, but the layer still belongs in
    // position[2].
    const Position position = m_dimensions == 1 ? Position{coordinate[0], 0, coordinate[1]}
                                                : Position{coordinate[0], coordinate[1], coordinate[2]};
    const uint32_t last = coordinate[3];
    if (m_sampleCount > 1) return last < m_sampleCount ? Offset(0, position, last) : kOutside;
    return last < m_levelCount ? Offset(last, position, 0) : kOutside;
}

inline void Surface::Decode(const uint8_t* element, uint32_t* texel) const {
    if (m_channelSelects == kIdentitySelects) return m_format->load(element, texel);

    Texel loaded;
    m_format->load(element, loaded.data());
    for (uint32_t channel = 0; channel < loaded.size(); ++channel) {
        // Red has the highest digit, so channel 0 shifts by 9 bits. Selects of 06547 read
        // loaded[2], loaded[1], loaded[0] and loaded[3], which swaps red and blue.
        texel[channel] = loaded[(m_channelSelects >> (loaded.size() - 1 - channel) * kSelectBits) % kSelectRed];
    }
}

// The bytes of an element that lie outside the allocation read as 0.
inline void Surface::Load(uint32_t offset, uint32_t* texel) const {
    // The min keeps the subtraction from wrapping and makes kOutside yield 0 bytes. Fetch relies
    // on that: the zeroed element is still decoded, so the format decides the alpha.
    const uint32_t available = m_mappedBytes - std::min(offset, m_mappedBytes);
    if (available >= m_format->bytes) return Decode(m_base + offset, texel);

    alignas(uint32_t) uint8_t element[kMaxElementBytes] = {};
    if (available != 0) std::memcpy(element, m_base + offset, available);
    Decode(element, texel);
}

void Surface::Read(const int32_t* coordinate, uint32_t* texel) const {
    const uint32_t offset = Offset(coordinate);
    // Unlike Fetch, this gives plain zeros without decoding, and so also serves a null surface,
    // which has no format.
    if (offset == kOutside) {
        std::ranges::copy(Texel{}, texel);
    } else {
        Load(offset, texel);
    }
}

void Surface::Write(const int32_t* coordinate, const uint32_t* texel) const {
    const uint32_t offset = Offset(coordinate);
    // An element that overhangs the mapped bytes is dropped whole. The first test must precede the
    // subtraction, which could wrap, and it also stops kOutside. The format needs a store
    // function, which IsWritable tells.
    if (offset < m_mappedBytes && m_mappedBytes - offset >= m_format->bytes) m_format->store(m_base + offset, texel);
}

Texel Surface::Fetch(uint32_t level, const Position& position) const {
    Texel texel;
    Load(Offset(level, position, 0), texel.data());
    return texel;
}

MediaSurface::MediaSurface(const uint32_t* state, Generation generation, const AddressSpace& memory)
    : m_pixel(Pixel{Bits(state[2], 31, 27)}),
      m_lastColumn(Bits(state[1], 17, 4)),
      m_lastRow(Bits(state[1], 31, 18)),
      m_pitch(Bits(state[2], 20, 3) + 1) {
    uint32_t rowBytes = m_lastColumn + 1;
    switch (m_pixel) {
    case Pixel::Byte:
    case Pixel::Luma: break;
    case Pixel::SignedWord:
    case Pixel::UnsignedWord: rowBytes *= sizeof(uint16_t); break;
    // Rounds up to whole bytes: a last column of 15 needs 2 bytes, one of 16 needs 3.
    case Pixel::Bit: rowBytes = m_lastColumn / 8 + 1; break;
    default: throw Fault(Printed("unknown media surface format %u", static_cast<uint32_t>(m_pixel)));
    }
    // The last row counts only its own pixels, so the memory may end before a full pitch.
    m_base = memory.Resolve<const uint8_t>(state[generation == Generation::Kov7 ? 0 : 6], "a media surface",
                                           m_lastRow * m_pitch + rowBytes);
}

int32_t MediaSurface::Read(int32_t x, int32_t y) const {
    if (!m_base) return 0;
    const uint8_t* row = m_base + std::clamp(y, 0, m_lastRow) * m_pitch;
    x = std::clamp(x, 0, m_lastColumn);
    switch (m_pixel) {
    case Pixel::SignedWord: return LoadUnaligned<int16_t>(row + x * sizeof(int16_t));
    case Pixel::UnsignedWord: return LoadUnaligned<uint16_t>(row + x * sizeof(uint16_t));
    // The lowest bit is the leftmost pixel: column 10 is bit 2 of byte 1.
    case Pixel::Bit: return Bit(row[x / 8], x % 8);
    default: return row[x];
    }
}

}  // namespace sim::gpu
