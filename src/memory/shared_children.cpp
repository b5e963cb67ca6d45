#include "memory/shared_children.h"

#include "memory/gl_buffer.h"
#include "memory/gl_image.h"
#include "windows/headers/d3d_buffer_object.h"
#include "windows/headers/d3d_image_object.h"

namespace QUARN {
namespace {

template <typename Base, typename Native, typename GL, typename D3D10, typename D3D11>
std::unique_ptr<Base> MakeChild(const COCLMemObject& parent) {
    std::unique_ptr<Base> child;
    switch (parent.Sharing()) {
    case SharingKind::OpenGL: child = std::make_unique<GL>(parent.Context()); break;
    case SharingKind::D3D10: child = std::make_unique<D3D10>(parent.Context()); break;
    case SharingKind::D3D11: child = std::make_unique<D3D11>(parent.Context()); break;
    default: return std::make_unique<Native>(parent.Context());
    }
    child->InheritSharing(parent);
    return child;
}

}  // namespace

std::unique_ptr<COCLBuffer> MakeChildBuffer(const COCLMemObject& parent) {
    return MakeChild<COCLBuffer, COCLNativeBuffer, COCLGLBuffer, COCLD3D10BufferObject, COCLD3D11BufferObject>(parent);
}

std::unique_ptr<COCLImage> MakeChildImage(const COCLMemObject& parent) {
    return MakeChild<COCLImage, COCLNativeImage, COCLGLImage, COCLD3D10ImageObject, COCLD3D11ImageObject>(parent);
}

}  // namespace QUARN
