/*
 * Holds the image formats as fixed tables and answers which of them a device offers. The
 * constructor puts together a readable and a writable list from the groups of rows, adding some by
 * device kind and OpenCL level. ListFor then picks the list from the access flags, and both the
 * lookup of one format and the listing for an application work on that list. IsValidFormat is a
 * separate, wider test of whether a channel order and type go together at all.
 */
#include "memory/image_formats.h"

#include <CL/cl_ext_zorva.h>

#include <algorithm>
#include <initializer_list>
#include <span>

#include "shared/source/device.h"

namespace QUARN {
namespace {

// The rows are grouped so that the readable and the writable list can each be put together in its own order.
constexpr CImageFormatRecord kColorFormats[] = {
    {CL_RGBA, CL_UNORM_INT8, LumoFormat::R8G8B8A8Unorm, 0x0C7, 4},
    {CL_RGBA, CL_UNORM_INT16, LumoFormat::R16G16B16A16Unorm, 0x080, 8},
    {CL_RGBA, CL_SIGNED_INT8, LumoFormat::R8G8B8A8Sint, 0x0CA, 4},
    {CL_RGBA, CL_SIGNED_INT16, LumoFormat::R16G16B16A16Sint, 0x082, 8},
    {CL_RGBA, CL_SIGNED_INT32, LumoFormat::R32G32B32A32Sint, 0x001, 16},
    {CL_RGBA, CL_UNSIGNED_INT8, LumoFormat::R8G8B8A8Uint, 0x0CB, 4},
    {CL_RGBA, CL_UNSIGNED_INT16, LumoFormat::R16G16B16A16Uint, 0x083, 8},
    {CL_RGBA, CL_UNSIGNED_INT32, LumoFormat::R32G32B32A32Uint, 0x002, 16},
    {CL_RGBA, CL_HALF_FLOAT, LumoFormat::R16G16B16A16Float, 0x084, 8},
    {CL_RGBA, CL_FLOAT, LumoFormat::R32G32B32A32Float, 0x000, 16},
    {CL_BGRA, CL_UNORM_INT8, LumoFormat::B8G8R8A8Unorm, 0x0C0, 4},
    {CL_R, CL_FLOAT, LumoFormat::R32Float, 0x0D8, 4},
    {CL_R, CL_UNORM_INT8, LumoFormat::R8Unorm, 0x140, 1},
    {CL_R, CL_UNORM_INT16, LumoFormat::R16Unorm, 0x10A, 2},
    {CL_R, CL_SIGNED_INT8, LumoFormat::R8Sint, 0x142, 1},
    {CL_R, CL_SIGNED_INT16, LumoFormat::R16Sint, 0x10C, 2},
    {CL_R, CL_SIGNED_INT32, LumoFormat::R32Sint, 0x0D6, 4},
    {CL_R, CL_UNSIGNED_INT8, LumoFormat::R8Uint, 0x143, 1},
    {CL_R, CL_UNSIGNED_INT16, LumoFormat::R16Uint, 0x10D, 2},
    {CL_R, CL_UNSIGNED_INT32, LumoFormat::R32Uint, 0x0D7, 4},
    {CL_R, CL_HALF_FLOAT, LumoFormat::R16Float, 0x10E, 2},
};

// The intensity, luminance and wide alpha formats are generic elements to LUMO; the surface format spreads the channel.
constexpr CImageFormatRecord kIntensityFormats[] = {
    {CL_INTENSITY, CL_UNORM_INT8, LumoFormat::Generic8, 0x145, 1},
    {CL_INTENSITY, CL_UNORM_INT16, LumoFormat::Generic16, 0x111, 2},
    {CL_INTENSITY, CL_HALF_FLOAT, LumoFormat::Generic16, 0x115, 2},
    {CL_INTENSITY, CL_FLOAT, LumoFormat::Generic32, 0x0E3, 4},
};

// These rows have the surface formats of the CL_R rows of the same channel types, such as 0x140
// for CL_UNORM_INT8, so only the channel order tells them apart.
constexpr CImageFormatRecord kLuminanceFormats[] = {
    {CL_LUMINANCE, CL_UNORM_INT8, LumoFormat::Generic8, 0x140, 1},
    {CL_LUMINANCE, CL_UNORM_INT16, LumoFormat::Generic16, 0x10A, 2},
    {CL_LUMINANCE, CL_HALF_FLOAT, LumoFormat::Generic16, 0x10E, 2},
    {CL_LUMINANCE, CL_FLOAT, LumoFormat::Generic32, 0x0D8, 4},
};

// Kept apart from the wider alpha formats because only this one is also writable.
constexpr CImageFormatRecord kByteAlphaFormats[] = {
    {CL_A, CL_UNORM_INT8, LumoFormat::A8Unorm, 0x144, 1},
};

// Offered for reading only, as are the intensity and depth-stencil formats.
constexpr CImageFormatRecord kWideAlphaFormats[] = {
    {CL_A, CL_UNORM_INT16, LumoFormat::Generic16, 0x113, 2},
    {CL_A, CL_HALF_FLOAT, LumoFormat::Generic16, 0x117, 2},
    {CL_A, CL_FLOAT, LumoFormat::Generic32, 0x0E5, 4},
};

constexpr CImageFormatRecord kTwoChannelFormats[] = {
    {CL_RG, CL_UNORM_INT8, LumoFormat::R8G8Unorm, 0x106, 2},
    {CL_RG, CL_UNORM_INT16, LumoFormat::R16G16Unorm, 0x0CC, 4},
    {CL_RG, CL_SIGNED_INT8, LumoFormat::R8G8Sint, 0x108, 2},
    {CL_RG, CL_SIGNED_INT16, LumoFormat::R16G16Sint, 0x0CE, 4},
    {CL_RG, CL_SIGNED_INT32, LumoFormat::R32G32Sint, 0x086, 8},
    {CL_RG, CL_UNSIGNED_INT8, LumoFormat::R8G8Uint, 0x109, 2},
    {CL_RG, CL_UNSIGNED_INT16, LumoFormat::R16G16Uint, 0x0CF, 4},
    {CL_RG, CL_UNSIGNED_INT32, LumoFormat::R32G32Uint, 0x087, 8},
    {CL_RG, CL_HALF_FLOAT, LumoFormat::R16G16Float, 0x0D0, 4},
    {CL_RG, CL_FLOAT, LumoFormat::R32G32Float, 0x085, 8},
};

// Both rows share element and surface format with a CL_R row. A lookup must therefore go by
// channel order and type, never by surface format.
constexpr CImageFormatRecord kDepthFormats[] = {
    {CL_DEPTH, CL_FLOAT, LumoFormat::R32Float, 0x0D8, 4},
    {CL_DEPTH, CL_UNORM_INT16, LumoFormat::R16Unorm, 0x10A, 2},
};

constexpr CImageFormatRecord kDepthStencilFormats[] = {
    {CL_DEPTH_STENCIL, CL_UNORM_INT24, LumoFormat::Generic32, 0x0D9, 4},
    {CL_DEPTH_STENCIL, CL_FLOAT, LumoFormat::R32G32Float, 0x088, 8},
};

// In neither group list below, since the constructor adds these rows only for some devices.
constexpr CImageFormatRecord kSignedNormalizedFormats[] = {
    {CL_R, CL_SNORM_INT8, LumoFormat::R8Snorm, 0x141, 1},
    {CL_R, CL_SNORM_INT16, LumoFormat::R16Snorm, 0x10B, 2},
    {CL_RG, CL_SNORM_INT8, LumoFormat::R8G8Snorm, 0x107, 2},
    {CL_RG, CL_SNORM_INT16, LumoFormat::R16G16Snorm, 0x0CD, 4},
    {CL_RGBA, CL_SNORM_INT8, LumoFormat::R8G8B8A8Snorm, 0x0C9, 4},
    {CL_RGBA, CL_SNORM_INT16, LumoFormat::R16G16B16A16Snorm, 0x081, 8},
};

// Only ever added to the readable list, and only from OpenCL 2.0 on.
constexpr CImageFormatRecord kSrgbFormats[] = {
    {CL_sRGBA, CL_UNORM_INT8, LumoFormat::R8G8B8A8Srgb, 0x0C8, 4},
    {CL_sBGRA, CL_UNORM_INT8, LumoFormat::B8G8R8A8Srgb, 0x0C1, 4},
};

using FormatGroup = std::span<const CImageFormatRecord>;

// The order of the groups is the order in which an application gets the formats. These make 47
// rows, and the writable groups make 38.
constexpr FormatGroup kReadableGroups[] = {kColorFormats,     kIntensityFormats,   kLuminanceFormats,
                                           kByteAlphaFormats, kWideAlphaFormats,   kTwoChannelFormats,
                                           kDepthFormats,     kDepthStencilFormats};
constexpr FormatGroup kWritableGroups[] = {kColorFormats, kByteAlphaFormats, kTwoChannelFormats, kDepthFormats,
                                           kLuminanceFormats};

void Append(std::vector<CImageFormatRecord>& list, FormatGroup group) {
    list.insert(list.end(), group.begin(), group.end());
}

// Matches on order and type alone and returns the first hit, or null. The result points into the
// group's own storage, so it lasts as long as the table or vector behind it.
const CImageFormatRecord* Find(FormatGroup group, const cl_image_format& format) {
    const auto found = std::ranges::find_if(group, [&](const CImageFormatRecord& row) {
        return row.channelOrder == format.image_channel_order && row.channelType == format.image_channel_data_type;
    });
    return found == group.end() ? nullptr : &*found;
}

}  // namespace

// Looks through the fixed tables without regard to device or access flags, so it also finds signed
// normalized formats that the device's lists leave out. It does not search the sRGB rows and gives
// null for them. The result points to static data and may be kept.
const CImageFormatRecord* FindKnownImageFormat(const cl_image_format& format) {
    for (const FormatGroup group : kReadableGroups) {
        if (const CImageFormatRecord* record = Find(group, format)) return record;
    }
    return Find(kSignedNormalizedFormats, format);
}

COCLImageFormatTable::COCLImageFormatTable(const DeviceProperties& device) {
    for (const FormatGroup group : kReadableGroups) Append(m_readable, group);
    for (const FormatGroup group : kWritableGroups) Append(m_writable, group);
    // On any other kind of device the 6 signed normalized rows bring the lists to 53 readable and
    // 44 writable rows; the 2 sRGB rows can then make it 55 readable.
    if (device.kind != DeviceKind::Kov7) {
        Append(m_readable, kSignedNormalizedFormats);
        Append(m_writable, kSignedNormalizedFormats);
    }
    if (device.level >= OpenCLLevel::V2_0) Append(m_readable, kSrgbFormats);
}

const std::vector<CImageFormatRecord>* COCLImageFormatTable::ListFor(cl_mem_flags flags) const {
    // Read-only is tested first and wins if several access bits are set. Flags without an access
    // bit give null, which both callers turn into CL_INVALID_VALUE.
    if (flags & CL_MEM_READ_ONLY) return &m_readable;
    if (flags & (CL_MEM_WRITE_ONLY | CL_MEM_READ_WRITE)) return &m_writable;
    return nullptr;
}

// `record` goes both ways: its order and type say what to look for, and on success the whole
// record is replaced by the table's row. On failure it is left alone.
cl_int COCLImageFormatTable::FindFormat(CImageFormatRecord& record, cl_mem_flags flags,
                                        cl_mem_object_type imageType) const {
    // Comes before the lookup so that a senseless pair and a merely missing one get different
    // errors. CL_RGB with CL_UNORM_SHORT_565 passes here, but no table has it, so it ends as
    // CL_IMAGE_FORMAT_NOT_SUPPORTED.
    if (!IsValidFormat(record.Format(), imageType)) return CL_INVALID_IMAGE_FORMAT_DESCRIPTOR;
    const std::vector<CImageFormatRecord>* list = ListFor(flags);
    if (!list) return CL_INVALID_VALUE;
    const CImageFormatRecord* row = Find(*list, record.Format());
    if (!row) return CL_IMAGE_FORMAT_NOT_SUPPORTED;
    record = *row;
    return CL_SUCCESS;
}

cl_int COCLImageFormatTable::GetSupportedImageFormats(cl_mem_flags flags, cl_mem_object_type imageType,
                                                      cl_uint numEntries, cl_image_format* formats,
                                                      cl_uint* numFormats) const {
    const std::vector<CImageFormatRecord>* list = ListFor(flags);
    if (!list) return CL_INVALID_VALUE;

    // Depth formats are listed only for 2D images and arrays of them.
    const bool listsDepth = imageType == CL_MEM_OBJECT_IMAGE2D || imageType == CL_MEM_OBJECT_IMAGE2D_ARRAY;
    cl_uint count = 0;
    for (const CImageFormatRecord& row : *list) {
        if (row.IsDepth() && !listsDepth) continue;
        // Counting goes on after the array is full, so numFormats gets the total: room for 10
        // entries out of 44 gets 10 written and 44 reported. A null `formats` just counts.
        if (formats && count < numEntries) formats[count] = row.Format();
        ++count;
    }
    if (numFormats) *numFormats = count;
    return CL_SUCCESS;
}

bool COCLImageFormatTable::IsValidFormat(const cl_image_format& format, cl_mem_object_type imageType) {
    const cl_channel_type type = format.image_channel_data_type;
    const auto typeIsOneOf = [type](std::initializer_list<cl_channel_type> types) {
        return std::ranges::find(types, type) != types.end();
    };

    switch (format.image_channel_order) {
    case CL_R:
    case CL_A:
    case CL_RG:
    case CL_RA:
    case CL_RGBA:
    case CL_Rx:
    case CL_RGx: return type >= CL_SNORM_INT8 && type <= CL_FLOAT;
    case CL_RGB:
    case CL_RGBx: return typeIsOneOf({CL_UNORM_SHORT_565, CL_UNORM_SHORT_555, CL_UNORM_INT_101010});
    case CL_BGRA:
    case CL_ARGB: return typeIsOneOf({CL_SNORM_INT8, CL_UNORM_INT8, CL_SIGNED_INT8, CL_UNSIGNED_INT8});
    case CL_INTENSITY:
    case CL_LUMINANCE:
        return typeIsOneOf({CL_SNORM_INT8, CL_SNORM_INT16, CL_UNORM_INT8, CL_UNORM_INT16, CL_HALF_FLOAT, CL_FLOAT});
    // Wider than the tables: CL_DEPTH with CL_UNORM_INT24 is valid here, yet FindFormat has no row
    // for it.
    case CL_DEPTH:
    case CL_DEPTH_STENCIL: return typeIsOneOf({CL_UNORM_INT16, CL_FLOAT, CL_UNORM_INT24});
    case CL_sRGBA:
    case CL_sBGRA: return type == CL_UNORM_INT8;
    // The packed YUV orders are valid for plain 2D images only. The tables have no rows for them,
    // so FindFormat answers that they are not supported.
    case CL_YUYV_ZORVA:
    case CL_UYVY_ZORVA:
    case CL_YVYU_ZORVA:
    case CL_VYUY_ZORVA: return type == CL_UNORM_INT8 && imageType == CL_MEM_OBJECT_IMAGE2D;
    default: return false;
    }
}

}  // namespace QUARN
