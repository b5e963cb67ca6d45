// Buffers and pipes, and the methods that serve every kind of memory object.

#include "memory/buffer.h"
#include "memory/pipe.h"
#include "memory/shared_children.h"
#include "memory/svm_allocation.h"
#include "shared/source/context.h"

namespace QUARN {

// Registers buffers, pipes and other memory objects under cl_mem handles, and serves the calls
// that create, query, retain and release them. The creation methods pair a fresh object with a
// lambda that initializes it and leave the rest to CreateMemObject, while later calls first look
// up or validate the handle. Registration takes a reference, and ReleaseMemObject erases the
// handle once the API count falls to zero.
cl_mem COCLContext::RegisterMemObject(std::unique_ptr<COCLMemObject> object,
                                      std::optional<cl_mem_object_type> handleType) {
    HandleRecord<cl_mem> record = MakeHandle<cl_mem>(object.get(), Handle());
    // Without handleType the handle carries the object's own type. GetPipeInfo tests this field,
    // not object->Type().
    record->type = handleType.value_or(object->Type());
    record->isDirect3DShared = object->Source().resource != nullptr;
    const cl_mem handle = m_memObjects.Insert(std::move(record));
    // Ownership leaves the unique_ptr only after Insert has returned, so an exception before this
    // point still destroys the object.
    object.release()->RefCounter().AddRef();
    return handle;
}

cl_int COCLContext::CreateBuffer(cl_mem_flags flags, size_t size, void* hostPtr, cl_mem& buffer) {
    return Report([&] {
        // The lookup runs only with CL_MEM_USE_HOST_PTR. In the other cases svm stays null and the
        // plain Initialize is chosen below.
        const SvmAllocationRecord* svm = (flags & CL_MEM_USE_HOST_PTR) ? FindSvmAllocation(hostPtr) : nullptr;
        return CreateMemObject(std::make_unique<COCLNativeBuffer>(*this), buffer, [&](COCLBuffer& object) {
            return svm ? object.InitializeFromSvm(flags, size, hostPtr, *svm) : object.Initialize(flags, size, hostPtr);
        });
    });
}

cl_int COCLContext::CreateSubBuffer(cl_mem parent, cl_mem_flags flags, const cl_buffer_region& region, cl_mem& buffer) {
    return Report([&]() -> cl_int {
        const COCLMemObject* whole = FindMemObject(parent);
        if (!whole) return CL_INVALID_MEM_OBJECT;
        // This comes before the type check, so a zero size on an image handle gives
        // CL_INVALID_BUFFER_SIZE, not CL_INVALID_MEM_OBJECT.
        if (region.size == 0) return CL_INVALID_BUFFER_SIZE;
        if (whole->Type() != CL_MEM_OBJECT_BUFFER || whole->HasParent()) return CL_INVALID_MEM_OBJECT;
        // With a parent of 4096 bytes, origin 4000 and size 200 would end at 4200, so the region
        // is refused. The parent is never itself a sub-buffer here, so the origin counts from the
        // start of a whole buffer.
        if (!RangeFits(region.origin, region.size, whole->Size()) || !whole->AllowsSubBufferFlags(flags)) {
            return CL_INVALID_VALUE;
        }
        return CreateMemObject(MakeChildBuffer(*whole), buffer,
                               [&](COCLBuffer& object) { return object.InitializeSubBuffer(parent, flags, region); });
    });
}

cl_int COCLContext::CreatePipe(cl_mem_flags flags, cl_uint packetSize, cl_uint maxPackets, void* hostMemory,
                               cl_mem& pipe) {
    return Report([&] {
        return CreateMemObject(std::make_unique<COCLPipe>(*this), pipe, [&](COCLPipe& object) {
            return object.Initialize(flags, packetSize, maxPackets, hostMemory);
        });
    });
}

cl_int COCLContext::GetPipeInfo(cl_mem pipe, cl_pipe_info param, const CInfoWriter& info) {
    return Report([&]() -> cl_int {
        CL_TRY(ValidateMemObjects({&pipe, 1}));
        // The static_cast below checks nothing at run time, so the type has to be settled first.
        if (pipe->type != CL_MEM_OBJECT_PIPE) return CL_INVALID_MEM_OBJECT;
        return static_cast<const COCLPipe*>(pipe->object)->GetInfo(param, info);
    });
}

cl_int COCLContext::GetMemObjectInfo(cl_mem handle, cl_mem_info param, const CInfoWriter& info) {
    return Report([&] {
        CL_TRY(ValidateMemObjects({&handle, 1}));
        return handle->object->GetInfo(param, info);
    });
}

cl_int COCLContext::RetainMemObject(cl_mem handle) {
    return Report([&] {
        COCLMemObject* object = FindMemObject(handle);
        if (!object) return CL_INVALID_MEM_OBJECT;
        object->RefCounter().AddRef();
        return CL_SUCCESS;
    });
}

cl_int COCLContext::ReleaseMemObject(cl_mem handle) {
    return Report([&] {
        COCLMemObject* object = FindMemObject(handle);
        if (!object) return CL_INVALID_MEM_OBJECT;
        // Keeps a retiring command from destroying the object while its handle is still registered.
        const InternalRef<COCLMemObject> hold = TakeInternalRef(*object);
        // An object created once and retained once has an API count of 2: the first release leaves
        // 1 and the handle stays valid, the second leaves 0 and erases it.
        if (object->RefCounter().Release().apiCount == 0) m_memObjects.EraseAndFreeKey(handle);
        return CL_SUCCESS;
    });
}

cl_int COCLContext::SetMemObjectDestructorCallback(cl_mem handle, COCLMemObject::DestructorCallback callback,
                                                   void* userData) {
    return Report([&] {
        COCLMemObject* object = FindMemObject(handle);
        if (!object) return CL_INVALID_MEM_OBJECT;
        if (!callback) return CL_INVALID_VALUE;
        object->AddDestructorCallback(callback, handle, userData);
        return CL_SUCCESS;
    });
}

}  // namespace QUARN
