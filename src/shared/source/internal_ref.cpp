#include "shared/source/internal_ref.h"

#include "command/command_queue.h"
#include "command/event.h"
#include "kernel/accelerator.h"
#include "kernel/kernel.h"
#include "memory/mem_object.h"
#include "memory/sampler.h"
#include "program/program.h"

namespace QUARN {
namespace {

template <typename Object>
void DeleteWithLastReference(Object* object) {
    if (object->RefCounter().ReleaseInternalRef()) delete object;
}

}  // namespace

void DropInternalRef::operator()(COCLAccelerator* accelerator) const { DeleteWithLastReference(accelerator); }

void DropInternalRef::operator()(COCLCommandQueue* queue) const { queue->Dispose(); }

void DropInternalRef::operator()(COCLEvent* event) const { DeleteWithLastReference(event); }

void DropInternalRef::operator()(COCLMemObject* object) const { DeleteWithLastReference(object); }

void DropInternalRef::operator()(COCLSampler* sampler) const { DeleteWithLastReference(sampler); }

void DropInternalRef::operator()(COCLKernel* kernel) const {
    if (kernel->RefCounter().ReleaseInternalRef()) COCLProgram::DisposeKernel(kernel);
}

}  // namespace QUARN
