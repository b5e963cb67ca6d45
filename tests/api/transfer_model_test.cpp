// Random transfers, each repeated on plain host memory. After every one, all of its target must equal the model.

#include <algorithm>
#include <cstring>
#include <random>
#include <set>
#include <span>

#include "support/memory_objects.h"
#include "support/transfer_spy.h"

namespace quarn_test {
namespace {

// A box of bytes within a block of memory.
struct Rows {
    // The byte at the lowest corner. Both pitches may be zero, and then every row of the box is
    // the same memory, which is how a fill spreads one row over a region.
    uint8_t* first;
    size_t rowPitch;
    size_t slicePitch;
};

// The row size is in bytes and region.x is ignored, because for images it counts texels. Only y
// and z are taken from the region.
void CopyRows(Rows to, Rows from, size_t rowSize, Xyz region) {
    for (size_t z = 0; z < region.z; ++z) {
        for (size_t y = 0; y < region.y; ++y) {
            std::memcpy(to.first + z * to.slicePitch + y * to.rowPitch,
                        from.first + z * from.slicePitch + y * from.rowPitch, rowSize);
        }
    }
}

// The size must be a multiple of the pattern, or the last copy runs past the end, and the pattern
// must not be empty, or the loop never ends. A pattern of 4 over 12 bytes is copied to 0, 4 and 8.
void Repeat(uint8_t* target, size_t size, const Bytes& pattern) {
    for (size_t done = 0; done < size; done += pattern.size()) std::ranges::copy(pattern, target + done);
}

// Compares as many bytes as are expected, so the actual memory must hold at least that many.
testing::AssertionResult Same(const uint8_t* actual, std::span<const uint8_t> expected) {
    if (std::memcmp(actual, expected.data(), expected.size()) == 0) return testing::AssertionSuccess();
    const auto [want, have] = std::mismatch(expected.begin(), expected.end(), actual);
    // The unary plus turns bytes into integers, which print as numbers and not as characters.
    return testing::AssertionFailure() << "byte " << have - actual << " is " << +*have << ", not " << +*want;
}

// Each step changes the buffer through the API and the contents by hand, and the two must agree
// again before the next step.
struct ModelBuffer {
    Owned<cl_mem> handle;
    Bytes contents;
};

// Both sizes are in bytes. CL_RG with 32-bit channels has a channel size of 4 and a size of 8.
struct TexelFormat {
    cl_image_format format;
    size_t channelSize;
    size_t size;
};

enum class Backing { Copied, Mipmapped, ApplicationMemory, Buffer };

// An image of the 1D buffer type needs a buffer beneath it, so it cannot simply be given a copy.
Backing PlainBacking(cl_mem_object_type type) {
    return type == CL_MEM_OBJECT_IMAGE1D_BUFFER ? Backing::Buffer : Backing::Copied;
}

struct ModelImage {
    cl_mem_object_type type;
    TexelFormat texel;
    Xyz baseExtent;
    // The image may use this memory in place. Members are destroyed in reverse order, so the
    // handle below is released before the memory goes.
    Bytes application;
    Owned<cl_mem> parent;
    Owned<cl_mem> handle;
    // One block for each mipmap level, packed without gaps between rows or slices.
    std::vector<Bytes> levels;

    bool IsOneRow() const { return type == CL_MEM_OBJECT_IMAGE1D || type == CL_MEM_OBJECT_IMAGE1D_BUFFER; }
    // Whether z is in use. The layers of a 1D array are counted in y instead.
    bool HasDepth() const { return type == CL_MEM_OBJECT_IMAGE3D || type == CL_MEM_OBJECT_IMAGE2D_ARRAY; }

    // Halves the width, height and depth per level, down to 1 at least, but never the number of
    // layers. A 2D array of 100 x 9 with 5 layers is 12 x 1 with 5 layers at level 3.
    Xyz Extent(size_t level) const {
        const auto halved = [&](size_t size) { return std::max<size_t>(size >> level, 1); };
        return {halved(baseExtent.x), type == CL_MEM_OBJECT_IMAGE1D_ARRAY ? baseExtent.y : halved(baseExtent.y),
                type == CL_MEM_OBJECT_IMAGE3D ? halved(baseExtent.z) : baseExtent.z};
    }

    // The level goes into the first coordinate that the image does not use.
    Xyz Origin(Xyz at) const {
        // Images with depth use three coordinates, so for them the level stays in the fourth,
        // where it already is.
        if (!HasDepth()) (IsOneRow() ? at.y : at.z) = at.level;
        return at;
    }

    // Finds a texel in the packed model of its level. With rows of 100 texels of 4 bytes, x = 3
    // and y = 2 give byte 2 * 400 + 12 = 812.
    Rows RowsAt(Xyz at) {
        const size_t rowPitch = Extent(at.level).x * texel.size;
        const size_t slicePitch = Extent(at.level).y * rowPitch;
        return {&levels[at.level][at.z * slicePitch + at.y * rowPitch + at.x * texel.size], rowPitch, slicePitch};
    }
};

class TransferModel : public ApiTest {
protected:
    static constexpr size_t kBufferSize = 24'000;

    // From 0 to limit - 1, so the limit must not be zero. All choices draw on one generator, so an
    // added or moved draw changes every later step.
    size_t Below(size_t limit) { return m_random() % limit; }
    // Both ends are included, and the least must not exceed the most.
    size_t Between(size_t least, size_t most) { return least + Below(most - least + 1); }
    bool Toss() { return Below(2) == 0; }
    // Small values, where the edge cases are, come up as often as large ones.
    size_t Length(size_t most) { return Between(1, Toss() ? most : std::min<size_t>(most, 40)); }

    // Cuts a random piece out of the noise made beforehand. The size must be smaller than the
    // noise, and as the limit itself is never drawn, the end index stays inside the vector.
    Bytes RandomBytes(size_t size) {
        const size_t start = Below(m_noise.size() - size);
        return Bytes(&m_noise[start], &m_noise[start + size]);
    }

    // Performs one transfer under the spy, notes the kernels it used and waits for the queue.
    // Callers may touch host memory and compare models only after it returns.
    template <typename Call>
    void Run(Call&& call) {
        // Failure messages name the kernels of the latest transfer, while the set of reached
        // kernels keeps growing.
        m_lastKernels.clear();
        for (const TransferSpy::Piece& piece : m_spy.Watch(call)) {
            m_reached.insert(piece.kernel);
            m_lastKernels += piece.kernel + " ";
        }
        // Many transfers do not block, and their host memory is a local of the calling step, so
        // they must end before that step goes on.
        Check(clFinish(queue));
    }

    ModelBuffer MakeModelBuffer(size_t size) {
        Bytes contents = RandomBytes(size);
        return {MakeBuffer(contents), contents};
    }

    void Verify(const ModelBuffer& buffer) {
        ASSERT_TRUE(Same(ReadBuffer<uint8_t>(buffer.handle).data(), buffer.contents)) << m_lastKernels;
    }

    // Reads back every level, so a write that strays into another level is found too.
    void Verify(const ModelImage& image) {
        for (size_t level = 0; level < image.levels.size(); ++level) {
            const Bytes actual = ReadTexels(queue, image.handle, image.Origin({.level = level}), image.Extent(level));
            ASSERT_TRUE(Same(actual.data(), image.levels[level])) << m_lastKernels << "level " << level;
        }
    }

    // One transfer of a contiguous range. The first buffer is the one read or changed, and the
    // other only serves as the source of copies.
    void LinearStep(ModelBuffer& buffer, ModelBuffer& other) {
        const size_t size = Length(3000);
        const size_t offset = Below(kBufferSize - size);
        const size_t otherOffset = Below(kBufferSize - size);
        uint8_t* const model = &buffer.contents[offset];
        Bytes host = RandomBytes(kBufferSize);
        // Only a read changes the expected bytes. The comparison at the end thus checks what a
        // read delivered and the bytes around it, and that the other transfers left host memory
        // alone.
        Bytes expected = host;

        switch (Below(5)) {
        case 0:
            Run([&] {
                return clEnqueueReadBuffer(queue, buffer.handle, Toss(), offset, size, &host[otherOffset], NO_EVENTS);
            });
            std::memcpy(&expected[otherOffset], model, size);
            break;
        case 1:
            Run([&] {
                return clEnqueueWriteBuffer(queue, buffer.handle, Toss(), offset, size, &host[otherOffset], NO_EVENTS);
            });
            std::memcpy(model, &host[otherOffset], size);
            break;
        case 2:
            Run([&] {
                return clEnqueueCopyBuffer(queue, other.handle, buffer.handle, otherOffset, offset, size, NO_EVENTS);
            });
            std::memcpy(model, &other.contents[otherOffset], size);
            break;
        case 3: {
            const Bytes pattern = RandomBytes(1u << Below(8));
            // Rounds down to a multiple of the pattern. Halving the offset leaves room for the
            // longer length: at most 11,999 + 3,128 bytes, well within the buffer. An offset of
            // 101 with a pattern of 4 starts at 48.
            const size_t start = offset / 2 / pattern.size() * pattern.size();
            // Rounds up to whole patterns and never gives zero: 10 bytes with a pattern of 4
            // become 12.
            const size_t length = (size / pattern.size() + 1) * pattern.size();
            Run([&] {
                return clEnqueueFillBuffer(queue, buffer.handle, pattern.data(), pattern.size(), start, length,
                                           NO_EVENTS);
            });
            Repeat(&buffer.contents[start], length, pattern);
            break;
        }
        default:
            auto* mapped = static_cast<uint8_t*>(clEnqueueMapBuffer(
                queue, buffer.handle, CL_TRUE, CL_MAP_READ | CL_MAP_WRITE, offset, size, NO_EVENTS, nullptr));
            // Checks what the map shows before writing through it. New bytes need to be in the
            // buffer only after the unmap, so that is the call being watched.
            ASSERT_TRUE(Same(mapped, {model, size}));
            std::memcpy(mapped, host.data(), size);
            std::memcpy(model, host.data(), size);
            Run([&] { return clEnqueueUnmapMemObject(queue, buffer.handle, mapped, NO_EVENTS); });
        }
        ASSERT_TRUE(Same(host.data(), expected)) << m_lastKernels;
        Verify(buffer);
    }

    // One transfer of a box, with separate pitches and origins on each side.
    void RectStep(ModelBuffer& buffer, ModelBuffer& other) {
        const bool flat = Toss();
        // With 4, origins, pitches and the host address are offset by multiples of four, though
        // the width of the region may still be anything.
        const size_t unit = Toss() ? 4 : 1;
        const Xyz region{Between(1, 600), Between(1, 4), flat ? 1 : Between(1, 3)};
        struct Side {
            Xyz origin;
            size_t rowPitch, slicePitch;
            Rows In(uint8_t* memory) const {
                return {memory + origin.z * slicePitch + origin.y * rowPitch + origin.x, rowPitch, slicePitch};
            }
        };
        // The row pitch always exceeds the region: a width of 10 with unit 4 gives 12 to 44. At
        // the upper limits a box ends at byte 15,260, or 15,272 with the skew, so it fits the
        // buffer size. Larger ranges here need that sum done again.
        const auto randomSide = [&] {
            const size_t rowPitch = (region.x / unit + Between(1, 9)) * unit;
            return Side{{Below(9) * unit, Below(3), flat ? 0 : Below(2)}, rowPitch, rowPitch * (region.y + Below(3))};
        };
        const Side own = randomSide();
        const Side far = randomSide();
        const size_t skew = Below(4) * unit;
        Bytes host = RandomBytes(kBufferSize);
        Bytes expected = host;

        switch (Below(3)) {
        case 0:
            Run([&] {
                return clEnqueueReadBufferRect(queue, buffer.handle, Toss(), own.origin, far.origin, region,
                                               own.rowPitch, own.slicePitch, far.rowPitch, far.slicePitch, &host[skew],
                                               NO_EVENTS);
            });
            // The far side describes host memory here, from the skewed address, and the other
            // buffer in a copy.
            CopyRows(far.In(&expected[skew]), own.In(buffer.contents.data()), region.x, region);
            break;
        case 1:
            Run([&] {
                return clEnqueueWriteBufferRect(queue, buffer.handle, Toss(), own.origin, far.origin, region,
                                                own.rowPitch, own.slicePitch, far.rowPitch, far.slicePitch, &host[skew],
                                                NO_EVENTS);
            });
            CopyRows(own.In(buffer.contents.data()), far.In(&host[skew]), region.x, region);
            break;
        default:
            Run([&] {
                return clEnqueueCopyBufferRect(queue, other.handle, buffer.handle, far.origin, own.origin, region,
                                               far.rowPitch, far.slicePitch, own.rowPitch, own.slicePitch, NO_EVENTS);
            });
            CopyRows(own.In(buffer.contents.data()), far.In(other.contents.data()), region.x, region);
        }
        ASSERT_TRUE(Same(host.data(), expected)) << m_lastKernels;
        Verify(buffer);
    }

    // On a buffer of each kind of backing: its own, the application's, a copy of the application's, and a parent's.
    void ExerciseBuffers() {
        // Declared before the buffers, which use this memory in place and have to be released
        // first.
        Bytes application = RandomBytes(2 * kBufferSize + 4096);
        // Moves up to the next multiple of 64, so an address that ends 16 past one is moved by 48.
        // An aligned address moves by a full 64, which the spare 4096 bytes allow for.
        uint8_t* const aligned = &application[64 - reinterpret_cast<uintptr_t>(application.data()) % 64];
        const ModelBuffer parent = MakeModelBuffer(kBufferSize + 1024);
        std::vector<ModelBuffer> buffers;
        buffers.push_back(MakeModelBuffer(kBufferSize));
        // The second address is 24,001 bytes on. As 24,000 is a multiple of 64, it lies one byte
        // off alignment, and the two ranges do not meet.
        for (uint8_t* memory : {aligned, aligned + kBufferSize + 1}) {
            buffers.push_back(
                {MakeBuffer(kBufferSize, CL_MEM_USE_HOST_PTR, memory), Bytes(memory, memory + kBufferSize)});
        }
        // The parent is 1024 bytes larger, so the part from there to its end is exactly one buffer
        // size.
        buffers.push_back({MakeSubBuffer(parent.handle, 1024, kBufferSize),
                           Bytes(parent.contents.begin() + 1024, parent.contents.end())});

        for (int step = 0; step < 800 && !HasFailure(); ++step) {
            const size_t index = Below(buffers.size());
            // Steps on by 1 to 3 places out of 4, so a buffer is never its own source and copies
            // cannot overlap.
            ModelBuffer& other = buffers[(index + Between(1, buffers.size() - 1)) % buffers.size()];
            step % 2 == 0 ? LinearStep(buffers[index], other) : RectStep(buffers[index], other);
        }
    }

    // With gaps between the rows and between the slices, and at any address.
    Owned<cl_mem> CreateOverApplicationMemory(ModelImage& image, cl_image_desc desc) {
        const Xyz extent = image.baseExtent;
        desc.image_row_pitch = (extent.x + Between(1, 3)) * image.texel.size;
        const bool layered = image.type == CL_MEM_OBJECT_IMAGE1D_ARRAY;
        // The layers of a 1D array lie three row pitches apart, and other slices have two spare
        // rows.
        const size_t slicePitch = desc.image_row_pitch * (layered ? 3 : extent.y + 2);
        if (layered || image.HasDepth()) desc.image_slice_pitch = slicePitch;
        // Up to 3 bytes off, so texels may start at addresses that are not multiples of their
        // size.
        const size_t skew = Below(4);
        image.application = RandomBytes(skew + slicePitch * (layered ? extent.y : extent.z));
        return MakeImage(context, image.texel.format, desc, CL_MEM_USE_HOST_PTR, &image.application[skew]);
    }

    Owned<cl_mem> CreateOverBuffer(ModelImage& image, cl_image_desc desc) {
        const size_t unit = Info<cl_uint>(clGetDeviceInfo, device, CL_DEVICE_IMAGE_PITCH_ALIGNMENT);
        // The alignment counts texels. The pitch goes to the next multiple above the width, so
        // there is always a gap: with an alignment of 64, widths 50 and 64 give 64 and 128.
        desc.image_row_pitch = (image.baseExtent.x / unit + 1) * unit * image.texel.size;
        const size_t size = desc.image_row_pitch * image.baseExtent.y;
        // The parent of the sub-buffer is a temporary whose handle goes at the end of this
        // statement. From then on the sub-buffer alone keeps that memory alive.
        image.parent = Toss() ? MakeBuffer(size) : MakeSubBuffer(MakeBuffer(4096 + size), 4096, size);
        desc.mem_object = image.parent;
        return MakeImage(context, image.texel.format, desc, 0);
    }

    // Builds an image and its model with equal contents. A copied image receives them on creation,
    // and the other kinds are written level by level afterwards.
    ModelImage MakeModelImage(cl_mem_object_type type, TexelFormat texel, size_t width, Backing backing) {
        ModelImage image{type, texel};
        // Wide images get only two rows, which keeps their models small.
        const size_t height = width > 1000 ? 2 : Between(9, 19);
        image.baseExtent = {width, image.IsOneRow() ? 1 : height, image.HasDepth() ? Between(2, 5) : 1};
        // Zero describes an image without mipmaps, which still has one level in the model.
        const cl_uint levels = backing == Backing::Mipmapped ? 4 : 0;
        for (size_t level = 0; level < std::max(levels, 1u); ++level) {
            const Xyz extent = image.Extent(level);
            image.levels.push_back(RandomBytes(extent.x * extent.y * extent.z * texel.size));
        }

        const cl_image_desc desc = DescribeImage(type, image.baseExtent, levels);
        switch (backing) {
        case Backing::Copied:
            image.handle = MakeImage(context, texel.format, desc, CL_MEM_COPY_HOST_PTR, image.levels[0].data());
            return image;
        case Backing::Mipmapped: image.handle = MakeImage(context, texel.format, desc); break;
        case Backing::ApplicationMemory: image.handle = CreateOverApplicationMemory(image, desc); break;
        case Backing::Buffer: image.handle = CreateOverBuffer(image, desc); break;
        }
        for (size_t level = 0; level < image.levels.size(); ++level) {
            // Zero pitches mean packed rows, which is how the model stores them.
            Check(clEnqueueWriteImage(queue, image.handle, CL_TRUE, image.Origin({.level = level}), image.Extent(level),
                                      0, 0, image.levels[level].data(), NO_EVENTS));
        }
        return image;
    }

    // The region must fit the level, or the unsigned subtractions wrap around.
    Xyz PlaceRegion(const ModelImage& image, size_t level, Xyz region) {
        const Xyz extent = image.Extent(level);
        const size_t slack = extent.x - region.x;
        // From 0 to the slack, with small distances favoured. One time in three the distance is
        // taken from the right edge: with a slack of 70, a distance of 5 gives x = 5 or x = 65.
        const size_t near = Length(slack + 1) - 1;
        return {Below(3) == 0 ? slack - near : near, Between(0, extent.y - region.y), Between(0, extent.z - region.z),
                level};
    }

    // Channel values that every format of the test holds exactly.
    void FillStep(ModelImage& image, Xyz at, Xyz region) {
        // The origin is passed below without moving the level into another coordinate, which is
        // right only for images with depth or for level 0.
        if (at.level != 0 && !image.HasDepth()) return;
        cl_uint color[4];
        Bytes texel(image.texel.size);
        for (size_t channel = 0; channel < 4; ++channel) {
            // Values up to 127 fit signed and unsigned channels of every width used here.
            color[channel] = Below(128);
            // Sets the exponent, so the bits form an ordinary float of 0.5 or slightly more.
            if (image.texel.format.image_channel_data_type == CL_FLOAT) color[channel] |= 0x3F000000;
            const size_t size = image.texel.channelSize;
            // Takes the low bytes of each value and leaves out channels the format lacks. With two
            // channels of 4 bytes, the third would start at 8, past the texel.
            if (channel * size < texel.size()) std::memcpy(&texel[channel * size], &color[channel], size);
        }
        Run([&] { return clEnqueueFillImage(queue, image.handle, color, at, region, NO_EVENTS); });
        Bytes row(region.x * texel.size());
        Repeat(row.data(), row.size(), texel);
        // Zero pitches make every row of the region read the same source row.
        CopyRows(image.RowsAt(at), {row.data(), 0, 0}, row.size(), region);
    }

    void MapStep(ModelImage& image, Xyz at, Xyz region) {
        Rows mapped{};
        // The map does not block. Its pointer and pitches are set on return, but the texels may be
        // read only once the queue has finished, which the wrapper sees to.
        Run([&] {
            cl_int code = CL_SUCCESS;
            mapped.first = static_cast<uint8_t*>(
                clEnqueueMapImage(queue, image.handle, CL_FALSE, CL_MAP_READ | CL_MAP_WRITE, image.Origin(at), region,
                                  &mapped.rowPitch, &mapped.slicePitch, NO_EVENTS, &code));
            return code;
        });
        // The API puts the layers of a 1D array a slice pitch apart, while the model walks them as
        // rows.
        if (image.type == CL_MEM_OBJECT_IMAGE1D_ARRAY) mapped.rowPitch = mapped.slicePitch;

        const size_t rowSize = region.x * image.texel.size;
        Bytes actual = RandomBytes(rowSize * region.y * region.z);
        Bytes expected = actual;
        // Taken before the next copies overwrite the other two, so it keeps the random bytes that
        // are to be written.
        Bytes replacement = actual;
        const auto packed = [&](Bytes& bytes) { return Rows{bytes.data(), rowSize, rowSize * region.y}; };
        CopyRows(packed(actual), mapped, rowSize, region);
        CopyRows(packed(expected), image.RowsAt(at), rowSize, region);
        // Does not return on a mismatch, so the mapping is still undone below.
        EXPECT_TRUE(Same(actual.data(), expected)) << m_lastKernels;

        CopyRows(mapped, packed(replacement), rowSize, region);
        CopyRows(image.RowsAt(at), packed(replacement), rowSize, region);
        Run([&] { return clEnqueueUnmapMemObject(queue, image.handle, mapped.first, NO_EVENTS); });
    }

    // Reads to or writes from host memory with gaps in it, and checks that the gaps stay as they
    // were.
    void HostStep(ModelImage& image, Xyz at, Xyz region, bool read) {
        const size_t unit = Toss() ? 4 : 1;
        const size_t rowSize = region.x * image.texel.size;
        // Always wider than the row: 10 bytes with unit 4 give a pitch of 12 to 28.
        const size_t rowPitch = (rowSize / unit + Between(1, 5)) * unit;
        const bool layered = image.type == CL_MEM_OBJECT_IMAGE1D_ARRAY;
        // Images without slices must be given zero. In a 1D array each slice is a single row.
        const size_t slicePitch =
            layered || image.HasDepth() ? rowPitch * (layered ? 1 : region.y) + Below(5) * unit : 0;
        // Leaves at least 16 bytes in front, where a write before the start would show.
        const size_t skew = 16 + Below(4) * unit;
        const auto rowsIn = [&](Bytes& bytes) {
            return Rows{&bytes[skew], layered ? slicePitch : rowPitch, slicePitch};
        };
        // A slice has at most 16 bytes of padding and the skew is at most 28, so the spare 16 per
        // row and 64 at the end cover both.
        Bytes host = RandomBytes((rowPitch + 16) * region.y * region.z + 64);
        Bytes expected = host;

        if (read) {
            Run([&] {
                return clEnqueueReadImage(queue, image.handle, Toss(), image.Origin(at), region, rowPitch, slicePitch,
                                          &host[skew], NO_EVENTS);
            });
            CopyRows(rowsIn(expected), image.RowsAt(at), rowSize, region);
        } else {
            Run([&] {
                return clEnqueueWriteImage(queue, image.handle, Toss(), image.Origin(at), region, rowPitch, slicePitch,
                                           &host[skew], NO_EVENTS);
            });
            CopyRows(image.RowsAt(at), rowsIn(host), rowSize, region);
        }
        ASSERT_TRUE(Same(host.data(), expected)) << m_lastKernels;
    }

    void BufferStep(ModelImage& image, Xyz at, Xyz region, bool read) {
        const size_t rowSize = region.x * image.texel.size;
        // Up to 8 bytes in, and often unaligned. As the buffer has 16 spare bytes, some are left
        // on both sides to reveal stray writes.
        const size_t offset = Between(1, 8);
        ModelBuffer buffer = MakeModelBuffer(rowSize * region.y * region.z + 16);
        const Rows rows{&buffer.contents[offset], rowSize, rowSize * region.y};
        if (read) {
            Run([&] {
                return clEnqueueCopyImageToBuffer(queue, image.handle, buffer.handle, image.Origin(at), region, offset,
                                                  NO_EVENTS);
            });
            CopyRows(rows, image.RowsAt(at), rowSize, region);
        } else {
            Run([&] {
                return clEnqueueCopyBufferToImage(queue, buffer.handle, image.handle, offset, image.Origin(at), region,
                                                  NO_EVENTS);
            });
            CopyRows(image.RowsAt(at), rows, rowSize, region);
        }
        Verify(buffer);
    }

    void CopyStep(ModelImage& image, Xyz at, Xyz region, ModelImage& source) {
        const Xyz room = source.Extent(0);
        // The source may have fewer rows or slices, so the region shrinks to what both hold.
        // Sources are never mipmapped, and level 0 is all they have.
        region = {std::min(region.x, room.x), std::min(region.y, room.y), std::min(region.z, room.z)};
        Xyz from = PlaceRegion(source, 0, region);
        // Gives both sides the same x half of the time. It stays in range because the source is as
        // wide as the target's base level, where the region already fits at this x.
        if (Toss()) from.x = at.x;
        Run([&] {
            return clEnqueueCopyImage(queue, source.handle, image.handle, source.Origin(from), image.Origin(at), region,
                                      NO_EVENTS);
        });
        CopyRows(image.RowsAt(at), source.RowsAt(from), region.x * image.texel.size, region);
    }

    void ExerciseImage(cl_mem_object_type type, TexelFormat texel, size_t width, Backing backing) {
        SCOPED_TRACE(testing::Message() << "type " << std::hex << type << std::dec << ", " << width << " texels of "
                                        << texel.size << " bytes, backing " << static_cast<int>(backing));
        ModelImage image = MakeModelImage(type, texel, width, backing);
        // Copies come from an image of any type that can be as wide.
        const cl_mem_object_type sourceType =
            width > 1000 ? type : Between(CL_MEM_OBJECT_IMAGE2D, CL_MEM_OBJECT_IMAGE1D_BUFFER);
        ModelImage source = MakeModelImage(sourceType, texel, width, PlainBacking(sourceType));
        // Three rounds of the eight cases, each at a new place and level.
        for (int step = 0; step < 24 && !HasFailure(); ++step) {
            const size_t level = Below(image.levels.size());
            const Xyz extent = image.Extent(level);
            const Xyz region{Length(extent.x), Between(1, extent.y), Between(1, extent.z)};
            const Xyz at = PlaceRegion(image, level, region);
            SCOPED_TRACE(testing::Message() << region.x << " texels from " << at.x << " of level " << level);
            switch (step % 8) {
            case 0: FillStep(image, at, region); break;
            case 1: MapStep(image, at, region); break;
            case 2: CopyStep(image, at, region, source); break;
            case 3:
            // Step 3 writes the image from a buffer and step 4 reads it into one. Of the host
            // steps, 5 writes while 6 and 7 read.
            case 4: BufferStep(image, at, region, step % 2 == 0); break;
            default: HostStep(image, at, region, step % 8 != 5);
            }
            // Also follows the steps that only read, which must leave the image as it was.
            Verify(image);
        }
    }

    void ExerciseImages() {
        const TexelFormat texels[] = {{{CL_R, CL_UNSIGNED_INT8}, 1, 1},
                                      {{CL_R, CL_SIGNED_INT16}, 2, 2},
                                      {{CL_R, CL_FLOAT}, 4, 4},
                                      {{CL_RG, CL_UNSIGNED_INT32}, 4, 8},
                                      {{CL_RGBA, CL_SIGNED_INT32}, 4, 16}};
        for (cl_mem_object_type type = CL_MEM_OBJECT_IMAGE2D; type <= CL_MEM_OBJECT_IMAGE1D_BUFFER; ++type) {
            const size_t widest = type == CL_MEM_OBJECT_IMAGE3D ? 2048 : 16384;
            for (const TexelFormat& texel : texels) {
                ExerciseImage(type, texel, Between(50, 150), PlainBacking(type));
                // Up to two texels below the widest, so the right edge falls on different
                // remainders.
                ExerciseImage(type, texel, widest - Below(3), PlainBacking(type));
                if (type == CL_MEM_OBJECT_IMAGE1D_BUFFER) {
                    // 49,153 texels in one row, far wider than the other types are made here.
                    ExerciseImage(type, texel, 3 * widest + 1, Backing::Buffer);
                    continue;
                }
                ExerciseImage(type, texel, Between(50, 150), Backing::ApplicationMemory);
                if (type == CL_MEM_OBJECT_IMAGE2D) ExerciseImage(type, texel, Between(50, 150), Backing::Buffer);
                if (SupportsOpenCL20()) ExerciseImage(type, texel, Between(50, 150), Backing::Mipmapped);
            }
        }
    }

    static Bytes MakeNoise(std::mt19937& random) {
        // 4 MiB, which must exceed the largest request. The widest 2D array needs 16,384 * 2 * 5 *
        // 16 bytes, about 2.6 million.
        Bytes noise(4 << 20);
        for (size_t i = 0; i < noise.size(); i += 4) *reinterpret_cast<uint32_t*>(&noise[i]) = random();
        return noise;
    }

    // A fixed seed, so each run repeats the same steps. It must stay above the noise, which draws
    // from it while the members are initialized in order.
    std::mt19937 m_random{7};
    const Bytes m_noise = MakeNoise(m_random);
    TransferSpy m_spy{queue};
    std::set<std::string> m_reached;
    std::string m_lastKernels;
};

TEST_F(TransferModel, BuffersAndImagesMatchThroughEveryKernel) {
    ExerciseBuffers();
    ExerciseImages();
    // Counts the distinct kernels of this test alone, as each test has its own fixture. A changed
    // range, step count or order of draws can leave one unreached, and the message lists those
    // that were.
    EXPECT_EQ(m_reached.size(), 81u) << testing::PrintToString(m_reached);
}

TEST_F(TransferModel, SharedVirtualMemoryMatches) {
    REQUIRE_SVM();
    const SvmBlock blocks[] = {MakeSvmBlock(context, kBufferSize), MakeSvmBlock(context, kBufferSize, 1)};
    Bytes models[] = {RandomBytes(kBufferSize), RandomBytes(kBufferSize)};
    // Filled directly by the host, before any command uses the blocks.
    for (size_t i : {0, 1}) std::ranges::copy(models[i], blocks[i].get());

    for (int step = 0; step < 400; ++step) {
        const size_t to = Below(2);
        if (Toss()) {
            const size_t size = Length(3000);
            const size_t target = Below(kBufferSize - size);
            const size_t source = Below(kBufferSize - size);
            Run([&] {
                // Always from one block to the other, so the ranges cannot overlap.
                return clEnqueueSVMMemcpy(queue, Toss(), &blocks[to][target], &blocks[1 - to][source], size, NO_EVENTS);
            });
            std::memcpy(&models[to][target], &models[1 - to][source], size);
        } else {
            const Bytes pattern = RandomBytes(1u << Below(8));
            // In whole patterns, as alignment demands. At most 79 * 128 + 80 * 128 = 20,352 bytes,
            // so the end stays inside the block.
            const size_t target = Below(80) * pattern.size();
            const size_t size = Length(80) * pattern.size();
            Run([&] {
                return clEnqueueSVMMemFill(queue, &blocks[to][target], pattern.data(), pattern.size(), size, NO_EVENTS);
            });
            Repeat(&models[to][target], size, pattern);
        }
        // The host reads the block in place, which is possible because the wrapper has finished
        // the queue.
        ASSERT_TRUE(Same(blocks[to].get(), models[to])) << m_lastKernels;
    }
}

}  // namespace
}  // namespace quarn_test
