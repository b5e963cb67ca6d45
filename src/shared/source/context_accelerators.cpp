// The context methods for accelerators.

#include "kernel/accelerator.h"
#include "shared/source/context.h"

namespace QUARN {

// Creates accelerators and serves the info, retain and release calls on their handles. Creation
// registers a handle only once its object is initialised, and the other calls follow a handle only
// after it has passed validation. The bodies run inside Report, so that a code from an early
// return also reaches the notify callback.
cl_int COCLContext::CreateAccelerator(cl_accelerator_type_zorva type, size_t descriptorSize, const void* descriptor,
                                      cl_accelerator_zorva& accelerator) {
    return Report([&]() -> cl_int {
        std::unique_ptr<COCLAccelerator> object = CreateAcceleratorForType(*this, type);
        if (!object) return CL_INVALID_ACCELERATOR_TYPE_ZORVA;
        if (!object->RefCounter().AttachSharedRefCount(SharedCountPool())) return CL_OUT_OF_HOST_MEMORY;
        CL_TRY(object->Initialize(descriptorSize, descriptor));
        accelerator = m_accelerators.Insert(MakeHandle<cl_accelerator_zorva>(object.get(), Handle()));
        // Until here the smart pointer owns the object, so a failed step above destroys it. The
        // reference added now is the application's.
        object.release()->RefCounter().AddRef();
        return CL_SUCCESS;
    });
}

cl_int COCLContext::GetAcceleratorInfo(cl_accelerator_zorva accelerator, cl_accelerator_info_zorva param,
                                       const CInfoWriter& info) {
    return Report([&] {
        CL_TRY(ValidateAccelerators({&accelerator, 1}));
        return accelerator->object->GetInfo(param, info);
    });
}

cl_int COCLContext::RetainAccelerator(cl_accelerator_zorva accelerator) {
    return Report([&] {
        CL_TRY(ValidateAccelerators({&accelerator, 1}));
        accelerator->object->RefCounter().AddRef();
        return CL_SUCCESS;
    });
}

cl_int COCLContext::ReleaseAccelerator(cl_accelerator_zorva accelerator) {
    return Report([&] {
        CL_TRY(ValidateAccelerators({&accelerator, 1}));
        m_accelerators.Release(accelerator);
        return CL_SUCCESS;
    });
}

}  // namespace QUARN
