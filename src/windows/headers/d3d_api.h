// What tells Direct3D 10 from Direct3D 11. Everything else about sharing with them is written once, over these two.
#pragma once

#include <CL/cl_d3d10.h>
#include <CL/cl_d3d11.h>
#include <d3d10.h>
#include <d3d11.h>

#include "memory/mem_object.h"
#include "shared/source/context_properties.h"
#include "windows/headers/com_ref.h"

namespace QUARN {

struct D3D10Api {
    using Device = ID3D10Device;
    using Resource = ID3D10Resource;
    using Buffer = ID3D10Buffer;
    using Texture2D = ID3D10Texture2D;
    using Texture3D = ID3D10Texture3D;
    using Query = ID3D10Query;
    using BufferDesc = D3D10_BUFFER_DESC;
    using Texture2DDesc = D3D10_TEXTURE2D_DESC;
    using Texture3DDesc = D3D10_TEXTURE3D_DESC;
    using QueryDesc = D3D10_QUERY_DESC;
    using Dimension = D3D10_RESOURCE_DIMENSION;

    static constexpr auto kBuffer = D3D10_RESOURCE_DIMENSION_BUFFER;
    static constexpr auto kTexture2D = D3D10_RESOURCE_DIMENSION_TEXTURE2D;
    static constexpr auto kTexture3D = D3D10_RESOURCE_DIMENSION_TEXTURE3D;
    static constexpr auto kDefaultUsage = D3D10_USAGE_DEFAULT;
    static constexpr auto kImmutableUsage = D3D10_USAGE_IMMUTABLE;
    static constexpr auto kEventQuery = D3D10_QUERY_EVENT;
    static constexpr UINT kSharedFlag = D3D10_RESOURCE_MISC_SHARED;

    static constexpr SharingKind kSharing = SharingKind::D3D10;
    static constexpr cl_int kInvalidResource = CL_INVALID_D3D10_RESOURCE_KHR;
    static constexpr bool kSharesNv12 = false;

    static Device* DeviceOf(const ContextPropertyRecord& properties) { return properties.d3d10Device; }

    // The device takes its commands itself.
    static Device* GetCommands(Device& device) { return &device; }
    static void End(Device&, Query& query) { query.End(); }
    static HRESULT GetData(Device&, Query& query, BOOL& data) { return query.GetData(&data, sizeof(data), 0); }
};

struct D3D11Api {
    using Device = ID3D11Device;
    using Resource = ID3D11Resource;
    using Buffer = ID3D11Buffer;
    using Texture2D = ID3D11Texture2D;
    using Texture3D = ID3D11Texture3D;
    using Query = ID3D11Query;
    using BufferDesc = D3D11_BUFFER_DESC;
    using Texture2DDesc = D3D11_TEXTURE2D_DESC;
    using Texture3DDesc = D3D11_TEXTURE3D_DESC;
    using QueryDesc = D3D11_QUERY_DESC;
    using Dimension = D3D11_RESOURCE_DIMENSION;

    static constexpr auto kBuffer = D3D11_RESOURCE_DIMENSION_BUFFER;
    static constexpr auto kTexture2D = D3D11_RESOURCE_DIMENSION_TEXTURE2D;
    static constexpr auto kTexture3D = D3D11_RESOURCE_DIMENSION_TEXTURE3D;
    static constexpr auto kDefaultUsage = D3D11_USAGE_DEFAULT;
    static constexpr auto kImmutableUsage = D3D11_USAGE_IMMUTABLE;
    static constexpr auto kEventQuery = D3D11_QUERY_EVENT;
    static constexpr UINT kSharedFlag = D3D11_RESOURCE_MISC_SHARED;

    static constexpr SharingKind kSharing = SharingKind::D3D11;
    static constexpr cl_int kInvalidResource = CL_INVALID_D3D11_RESOURCE_KHR;
    static constexpr bool kSharesNv12 = true;

    static Device* DeviceOf(const ContextPropertyRecord& properties) { return properties.d3d11Device; }

    static ComRef<ID3D11DeviceContext> GetCommands(Device& device) {
        return ObtainCom<ID3D11DeviceContext>([&](auto out) { device.GetImmediateContext(out); });
    }
    static void End(ID3D11DeviceContext& commands, Query& query) { commands.End(&query); }
    static HRESULT GetData(ID3D11DeviceContext& commands, Query& query, BOOL& data) {
        return commands.GetData(&query, &data, sizeof(data), 0);
    }
};

}  // namespace QUARN
