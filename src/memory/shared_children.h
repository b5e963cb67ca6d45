// A sub-buffer or an image made from a shared object is itself shared, and so has a class of its parent's kind.
#pragma once

#include <memory>

namespace QUARN {

class COCLBuffer;
class COCLImage;
class COCLMemObject;

// The objects are not initialised yet.
std::unique_ptr<COCLBuffer> MakeChildBuffer(const COCLMemObject& parent);
std::unique_ptr<COCLImage> MakeChildImage(const COCLMemObject& parent);

}  // namespace QUARN
