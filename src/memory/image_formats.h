// The image formats that the device supports and the numbers that stand for them in LUMO and in GPU surface states.
#pragma once

#include <CL/cl.h>

#include <cstdint>
#include <vector>

#include "lumo/format.h"
#include "memory/surface_format.h"

namespace QUARN {

struct DeviceProperties;

struct CImageFormatRecord {
    cl_channel_order channelOrder = 0;
    cl_channel_type channelType = 0;
    LumoFormat lumoFormat = LumoFormat::None;
    uint32_t surfaceFormat = 0;
    uint32_t elementSize = 0;

    constexpr cl_image_format Format() const { return {channelOrder, channelType}; }
    constexpr bool IsDepth() const { return channelOrder == CL_DEPTH || channelOrder == CL_DEPTH_STENCIL; }
};

// How buffers, pipes and device queues appear to the GPU: untyped bytes.
inline constexpr CImageFormatRecord kRawByteFormat{CL_R, CL_UNSIGNED_INT8, LumoFormat::Generic8, surface_format::kRaw,
                                                   1};

// The record of a format from any of the lists, or null; the sharing classes translate foreign formats through it.
const CImageFormatRecord* FindKnownImageFormat(const cl_image_format& format);

// The formats of one context, by kernel access. The context owns it; it does not change and needs no lock.
class COCLImageFormatTable {
public:
    explicit COCLImageFormatTable(const DeviceProperties& device);

    // Completes `record`, whose channel order and type name the format, for the access that `flags` ask for.
    cl_int FindFormat(CImageFormatRecord& record, cl_mem_flags flags, cl_mem_object_type imageType) const;

    cl_int GetSupportedImageFormats(cl_mem_flags flags, cl_mem_object_type imageType, cl_uint numEntries,
                                    cl_image_format* formats, cl_uint* numFormats) const;

    // Whether the order and the type go together at all, supported by the device or not.
    static bool IsValidFormat(const cl_image_format& format, cl_mem_object_type imageType);

private:
    const std::vector<CImageFormatRecord>* ListFor(cl_mem_flags flags) const;

    std::vector<CImageFormatRecord> m_readable;
    std::vector<CImageFormatRecord> m_writable;  // serves write-only and read-write access alike
};

}  // namespace QUARN
