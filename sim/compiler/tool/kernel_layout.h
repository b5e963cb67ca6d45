// Where one kernel finds its inputs. Places in the cross-thread data and in the heaps are handed out as the lowering
// asks for them, each together with the patch token that has the runtime fill it.
#pragma once

#include <map>

#include "kernel.h"
#include "shared/source/byte_reader.h"

namespace sim::compiler {

using Bytes = std::vector<uint8_t>;

enum class InternalSurface { Printf, Private, ProgramConstants, ProgramGlobals, EventPool, DeviceQueue };

struct Place {
    uint32_t binding = 0;  // of a surface
    // Of a value, of a __local argument's offset, or of a surface's address. Without it the address is in the state.
    std::optional<uint32_t> crossThreadOffset;
    uint32_t samplerOffset = 0;  // from the first sampler state

    // The top bit tells an argument from a sampler that the source declares (see library/images.cl).
    uint32_t SamplerHandle() const { return 1u << 31 | samplerOffset; }
};

// What the lowering found the code to do.
struct KernelTraits {
    bool synchronizes = false;
    bool readsLocalId = false;
    bool readsGroupId = false;
    bool readsGlobalOffset = false;
    bool readsSamplerStates = false;
    bool readsPrivateAddresses = false;  // so every private variable must lie in the private surface
    uint32_t staticLocalSize = 0;
    uint32_t privateSize = 0;  // known once the code has been optimised
};

class KernelLayout {
public:
    using ParameterKind = QUARN::DataParameterKind;

    KernelLayout(const Kernel& kernel, const Options& options);

    const Place& ArgumentPlace(uint32_t index) const { return m_arguments[index]; }
    const Place& Surface(InternalSurface surface);
    bool HasSurface(InternalSurface surface) const { return m_surfaces.contains(surface); }

    // These return cross-thread-data offsets: of one word, and of the three words x, y and z.
    uint32_t Parameter(ParameterKind kind, uint32_t argumentIndex = 0);
    uint32_t SizeParameter(ParameterKind kind);
    // The local size of the running region, which in a non-uniform range differs from the enqueued one.
    uint32_t RegionLocalSize();

    uint32_t BindingCount() const { return m_bindingCount; }
    uint32_t SamplerBytes() const;
    uint32_t CrossThreadSize() const;

    // The kernel's entry of the device binary. A kernel that prints carries all of `printfStrings`.
    Bytes Serialize(QUARN::ByteSpan code, const std::vector<std::string>& printfStrings) const;

    KernelTraits traits;

private:
    Place PlaceArgument(uint32_t index);
    void PlaceSamplers();
    Place NewSurface(bool addressInCrossThreadData);
    void AppendSurfaceToken(Bytes& list, InternalSurface surface, const Place& place) const;
    uint32_t Allocate(uint32_t size, uint32_t alignment);
    uint32_t AllocateSizes(ParameterKind kind);
    uint32_t StateOffset(uint32_t binding) const;
    uint32_t BorderColorOffset() const;
    Bytes DynamicStateHeap() const;
    Bytes SurfaceStateHeap() const;
    Bytes PatchList(const std::vector<std::string>& printfStrings) const;

    const Kernel& m_kernel;
    const Options& m_options;
    std::vector<Place> m_arguments;
    std::map<InternalSurface, Place> m_surfaces;
    std::map<std::pair<ParameterKind, uint32_t>, uint32_t> m_parameters;
    std::optional<uint32_t> m_regionLocalSize;
    uint32_t m_crossThreadEnd;
    uint32_t m_bindingCount = 0;
    uint32_t m_samplerCount = 0;
    uint32_t m_samplerBytes = 0;
    Bytes m_tokens;
};

}  // namespace sim::compiler
