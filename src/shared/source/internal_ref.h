// The references that keep an object alive for the runtime after the application has released it.
#pragma once

#include <memory>

namespace QUARN {

class COCLAccelerator;
class COCLCommandQueue;
class COCLEvent;
class COCLKernel;
class COCLMemObject;
class COCLSampler;

// Destroys the object when the reference was its last.
struct DropInternalRef {
    void operator()(COCLAccelerator* accelerator) const;
    void operator()(COCLCommandQueue* queue) const;
    void operator()(COCLEvent* event) const;
    void operator()(COCLKernel* kernel) const;
    void operator()(COCLMemObject* object) const;
    void operator()(COCLSampler* sampler) const;
};

template <typename Object>
using InternalRef = std::unique_ptr<Object, DropInternalRef>;

template <typename Object>
InternalRef<Object> TakeInternalRef(Object& object) {
    object.RefCounter().AddInternalRef();
    return InternalRef<Object>(&object);
}

}  // namespace QUARN
