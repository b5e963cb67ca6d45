// The subset of DXVA video processing that device discovery uses, for Linux.
#pragma once

#include <d3d9.h>

struct DXVAHD_VPDEVCAPS {
    UINT VideoProcessorCount;
};

struct DXVAHD_VPCAPS {
    GUID VPGuid;
    UINT PastFrames;
    UINT FutureFrames;
    UINT ProcessorCaps;
    UINT ITelecineCaps;
    UINT CustomRateCount;
};

struct IDXVAHD_Device : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetVideoProcessorDeviceCaps(DXVAHD_VPDEVCAPS* capabilities) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetVideoProcessorCaps(UINT count, DXVAHD_VPCAPS* processors) = 0;
};
