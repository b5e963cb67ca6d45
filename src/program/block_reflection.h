// Describes the block kernels of a program for the scheduler kernel. Plain functions on kernels that
// do not change meanwhile.
#pragma once

#include <CL/cl.h>

#include <memory>
#include <span>
#include <vector>

#include "program/formats/reflection_surface.h"

namespace QUARN {

class COCLKernel;

// The content of the reflection surface of `parent`, without the parts that each dispatch writes.
cl_int LayOutReflectionSurface(const COCLKernel& parent, std::span<const std::unique_ptr<COCLKernel>> blocks,
                               std::vector<uint8_t>& surface);

// The image arguments of `parent` as they are set now.
std::vector<ReflectionImage> DescribeImageArguments(const COCLKernel& parent);

}  // namespace QUARN
