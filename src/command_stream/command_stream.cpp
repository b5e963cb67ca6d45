#include "command_stream/command_stream.h"

#include <algorithm>

#include "command/command_descriptor.h"
#include "command/event.h"
#include "command/queue_heaps.h"
#include "command_stream/stream_kov7.h"
#include "command_stream/stream_kov8.h"
#include "instrumentation/debug_settings.h"
#include "instrumentation/metrics_packets.h"
#include "kernel/interface_descriptor.h"
#include "shared/source/context.h"
#include "windows/headers/os_interface.h"

#include <CL/cl_d3d11.h>

namespace QUARN {
namespace {

bool AcquireSharedObjects(const CCommandDescriptor& command) {
    return std::ranges::all_of(command.sharedObjects,
                               [](COCLMemObject* object) { return object->AcquireResource() == CL_SUCCESS; });
}

bool ReleaseSharedObjects(const CCommandDescriptor& command) {
    return std::ranges::all_of(command.sharedObjects,
                               [&](COCLMemObject* object) { return object->ReleaseResource(command) == CL_SUCCESS; });
}

}  // namespace

std::unique_ptr<COCLCommandStream> CreateCommandStreamForDevice(COCLContext& context) {
    switch (context.Device().kind) {
    case DeviceKind::Kov7_5: return std::make_unique<COCLCommandStreamKov7>(context);
    case DeviceKind::Kov8: return std::make_unique<COCLCommandStreamKov8>(context);
    default: return nullptr;
    }
}

COCLCommandStream::COCLCommandStream(COCLContext& context, uint32_t maxInterfaceDescriptors)
    : m_context(context), m_maxInterfaceDescriptors(maxInterfaceDescriptors) {}

COCLCommandStream::~COCLCommandStream() = default;

uint32_t COCLCommandStream::GetInterfaceDescriptorTableSize() const {
    return m_maxInterfaceDescriptors * kInterfaceDescriptorSize;
}

uint32_t COCLCommandStream::GetKernelStateSize() const {
    return kDescriptorTableCount * GetInterfaceDescriptorTableSize();
}

uint32_t COCLCommandStream::GetAlignedKernelStateSize() const { return kDescriptorAreaOffset + GetKernelStateSize(); }

void COCLCommandStream::NotifyContext(const char* text, uint32_t code) const { m_context.NotifyWithFlags(text, code); }

bool COCLCommandStream::RecordSubmitTime(const CCommandDescriptor& command) {
    const CDispatchRecord& record = command.First();
    if (!record.profiling || !record.event) return true;
    GpuCpuTimestamps now;
    if (!OsInterfaceInstance.GetGpuCpuTimestamps(now)) return false;
    record.event->SetSubmitTicks(now.gpuTicks);
    return true;
}

bool COCLCommandStream::AcquireOrReleaseSharedObjects(const CCommandDescriptor& command) {
    return IsAcquireCommand(command.Type()) ? AcquireSharedObjects(command) : ReleaseSharedObjects(command);
}

uint32_t COCLCommandStream::CountCommandType(const CDispatchRecord& record) {
    if (DebugSettingsInstance.EmitCommandMarkers != 1) return 0;
    switch (record.commandType) {
    case CL_COMMAND_ACQUIRE_D3D11_OBJECTS_KHR:
    case CL_COMMAND_RELEASE_D3D11_OBJECTS_KHR: return 0;
    case CL_COMMAND_MARKER:
    case CL_COMMAND_BARRIER: return m_commandCounts[{CL_COMMAND_MARKER, record.event != nullptr}]++;
    default: return m_commandCounts[{record.commandType, false}]++;
    }
}

bool COCLCommandStream::AcquirePerfConfiguration(uint32_t setNumber) {
    if (!m_perfConfiguration) m_perfConfiguration = OsInterfaceInstance.ReadPerfConfiguration(setNumber);
    return m_perfConfiguration != nullptr;
}

bool COCLCommandStream::WritePerfConfiguration() {
    bool written = false;
    return m_perfConfiguration &&
           OsInterfaceInstance.WritePerfConfiguration(*m_perfConfiguration, m_writtenPerfKey, written);
}

}  // namespace QUARN
