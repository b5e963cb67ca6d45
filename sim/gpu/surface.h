// Surface states, decoded. Every surface is stored linearly at its pitch, whatever its tile bits say; the places of its
// mip levels, layers, slices and samples follow from its sizes and alignment units.
#pragma once

#include <array>

#include "sim/gpu/formats.h"
#include "sim/gpu/memory_map.h"

namespace sim::gpu {

// Faults when the state is that of an untyped buffer outside live memory. Kernels reach such buffers without the GPU.
void CheckRawBuffer(const uint32_t* state, Generation generation, const AddressSpace& memory);

// A typed surface. One made without a state, or from a null state, has no texels.
class Surface {
public:
    struct Level {
        uint32_t offset;               // in bytes from the base
        std::array<uint32_t, 3> size;  // the last is the depth or the number of layers
        uint32_t sliceColumnsLog2;     // the slices of a 3-D level stand side by side, this many to a row
        uint32_t sliceColumnBytes;
        uint32_t sliceRowBytes;
    };

    // x, y, then the slice or the layer, also for a 1-D array.
    using Position = std::array<int32_t, 3>;

    Surface() = default;
    // Faults on an unknown type or format, and when the surface lies outside live memory.
    Surface(const uint32_t* state, Generation generation, const AddressSpace& memory);

    // The axes that a sampler filters; a further coordinate is a layer.
    uint32_t Dimensions() const { return m_dimensions; }
    uint32_t LevelCount() const { return m_levelCount; }
    const Level& GetLevel(uint32_t level) const { return m_levels[level]; }
    bool IsInteger() const { return m_format->integer; }
    bool IsWritable() const { return !m_format || m_format->store; }

    // The coordinate is x, y, z and the level or sample. Outside the surface a read gives zeros and a write is dropped.
    void Read(const int32_t* coordinate, uint32_t* texel) const;
    void Write(const int32_t* coordinate, const uint32_t* texel) const;

    // Outside the level this gives the border colour: black, and transparent if the format has an alpha channel.
    Texel Fetch(uint32_t level, const Position& position) const;

private:
    static constexpr uint32_t kMaxLevels = 16;
    static constexpr uint32_t kOutside = UINT32_MAX;

    struct Description;
    static Description Describe(const uint32_t* state, Generation generation);
    void LayOutBuffer(const Description& description);
    void LayOutLayers(const Description& description);
    void LayOutVolume(const Description& description);
    void CheckExtent(const AddressSpace& memory);

    uint32_t Offset(uint32_t level, const Position& position, uint32_t sample) const;
    uint32_t Offset(const int32_t* coordinate) const;
    void Load(uint32_t offset, uint32_t* texel) const;
    void Decode(const uint8_t* element, uint32_t* texel) const;

    uint8_t* m_base = nullptr;
    uint32_t m_mappedBytes = 0;
    const Format* m_format = nullptr;
    uint32_t m_channelSelects = 0;
    uint32_t m_dimensions = 0;
    uint32_t m_columnBytes = 0;  // from one pixel to the next, past interleaved samples
    uint32_t m_rowBytes = 0;
    uint32_t m_sampleCount = 1;
    uint32_t m_sampleColumnsLog2 = 0;  // interleaved samples stand side by side, this many to a row
    uint32_t m_sampleRowBytes = 0;
    uint32_t m_levelCount = 0;
    std::array<Level, kMaxLevels> m_levels{};
};

// A single-channel surface whose state has the media layout. One made without a state reads as 0.
class MediaSurface {
public:
    MediaSurface() = default;
    MediaSurface(const uint32_t* state, Generation generation, const AddressSpace& memory);

    // Clamps to the edges.
    int32_t Read(int32_t x, int32_t y) const;

private:
    enum class Pixel : uint32_t { Byte = 5, SignedWord = 6, UnsignedWord = 7, Luma = 9, Bit = 16 };

    const uint8_t* m_base = nullptr;
    Pixel m_pixel = Pixel::Byte;
    int32_t m_lastColumn = 0;
    int32_t m_lastRow = 0;
    uint32_t m_pitch = 0;
};

}  // namespace sim::gpu
