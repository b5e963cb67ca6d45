#include "memory/shared_children.h"

#include "memory/buffer.h"
#include "memory/image.h"

namespace QUARN {

std::unique_ptr<COCLBuffer> MakeChildBuffer(const COCLMemObject& parent) {
    return std::make_unique<COCLNativeBuffer>(parent.Context());
}

std::unique_ptr<COCLImage> MakeChildImage(const COCLMemObject& parent) {
    return std::make_unique<COCLNativeImage>(parent.Context());
}

}  // namespace QUARN
