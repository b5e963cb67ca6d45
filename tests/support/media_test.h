// What the tests of accelerators and of the built-in media kernels share.
#pragma once

#include <CL/cl_ext_zorva.h>

#include <algorithm>

#include "support/creation.h"

namespace quarn_test {

using Accelerator = Owned<cl_accelerator_zorva>;

// A single-channel image on the host.
template <typename Pixel>
struct Picture {
    int width;
    int height;
    std::vector<Pixel> pixels = std::vector<Pixel>(width * height);

    // The same pixels for the same seed.
    static Picture Noise(int width, int height, uint32_t seed) {
        Picture picture{width, height};
        for (Pixel& pixel : picture.pixels) pixel = (seed = seed * 1664525 + 1013904223) >> 16;
        return picture;
    }

    // Clamps to the edges.
    Pixel At(int x, int y) const { return pixels[std::clamp(y, 0, height - 1) * width + std::clamp(x, 0, width - 1)]; }
};

class MediaTest : public ApiTest {
protected:
    // Kov7 has motion estimation only.
    bool HasImageKernels() const {
        return clGetDeviceInfo(device, CL_DEVICE_MAX_CONVOLVE_MASK_SIZE_ZORVA, 0, nullptr, nullptr) == CL_SUCCESS;
    }

    template <typename Descriptor>
    Accelerator MakeAccelerator(cl_accelerator_type_zorva type, const Descriptor& descriptor) const {
        return Create(clCreateAcceleratorZORVA, context, type, sizeof(descriptor), &descriptor);
    }

    Owned<cl_kernel> MakeBuiltInKernel(const char* name) const {
        return MakeKernel(Create(clCreateProgramWithBuiltInKernels, context, 1, &device, name), name);
    }

    template <typename Pixel>
    Owned<cl_mem> MakeImage(const Picture<Pixel>& picture, cl_channel_type type, cl_channel_order order = CL_R) const {
        const cl_image_format format = {order, type};
        return Create(clCreateImage2D, context, CL_MEM_COPY_HOST_PTR, &format, picture.width, picture.height, 0,
                      const_cast<Pixel*>(picture.pixels.data()));
    }
};

}  // namespace quarn_test
