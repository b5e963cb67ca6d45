/*
 * Replaces the kernel's calls of "__sim_" functions with code that reads the thread record and the
 * cross-thread data or calls a service of the host. LowerIntrinsics walks the calls of the entry
 * function and passes each name, without its prefix, to IntrinsicLowering::Lower, which finds it
 * in the tables or by comparison. On the way, the layout is asked for the places of the parameters
 * and surfaces and notes the traits that the kernel shows. The calls must have been inlined
 * before, since a call left to an ordinary function is an error.
 */
#include "intrinsic_lowering.h"

#include <llvm/Demangle/Demangle.h>

#include "build_error.h"
#include "thread_access.h"

namespace sim::compiler {
namespace {

using abi::Services;
using abi::ThreadRecord;
using Kind = QUARN::DataParameterKind;

// The keys are views, so they must refer to text that outlives the table, as the string literals
// here do.
template <typename Value>
using Table = std::map<std::string_view, Value>;

// Values that are loaded straight from the thread record, with the type that the call returns.
const Table<uint32_t> kRecordFields = {
    {"thread_index", offsetof(ThreadRecord, threadIndex)},
    {"execution_mask", offsetof(ThreadRecord, executionMask)},
    {"local_window", offsetof(ThreadRecord, localWindow)},
    {"local_window_size", offsetof(ThreadRecord, localWindowBytes)},
    {"group_exchange", offsetof(ThreadRecord, groupExchange)},
    {"sampler_states", offsetof(ThreadRecord, samplerStates)},
};

// Single words of the cross-thread data, without an operand.
const Table<Kind> kParameters = {
    {"work_dimensions", Kind::WorkDimensions},           {"threads_per_group", Kind::ThreadsPerGroup},
    {"printf_buffer_size", Kind::PrintfBufferSize},      {"parent_event", Kind::ParentEvent},
    {"max_work_group_size", Kind::MaxWorkGroupSize},     {"preferred_group_multiple", Kind::PreferredWorkGroupMultiple},
    {"device_local_memory_size", Kind::LocalWindowSize}, {"private_memory_size", Kind::PrivateMemorySize},
};

// Each of these has a word per dimension, and the call's operand is the dimension.
const Table<Kind> kSizeParameters = {
    {"global_size", Kind::GlobalWorkSize},
    {"global_offset", Kind::GlobalWorkOffset},
    {"group_count", Kind::NumWorkGroups},
    {"whole_group_size", Kind::LocalWorkSize},
    {"enqueued_local_size", Kind::EnqueuedLocalWorkSize},
};

// Properties of the image or accelerator argument that the operand names.
const Table<Kind> kImageParameters = {
    {"image_width", Kind::ImageWidth},
    {"image_height", Kind::ImageHeight},
    {"image_depth", Kind::ImageDepth},
    {"image_array_size", Kind::ImageArraySize},
    {"image_channel_data_type", Kind::ImageChannelDataType},
    {"image_channel_order", Kind::ImageChannelOrder},
    {"image_num_samples", Kind::ImageSampleCount},
    {"image_num_mip_levels", Kind::ImageMipLevelCount},
    {"image_object_id", Kind::ObjectId},
};
// Accelerators are passed as samplers, so Lower looks these up among the sampler arguments.
const Table<Kind> kAcceleratorParameters = {
    {"motion_block_type", Kind::MotionBlockType},
    {"motion_subpixel_mode", Kind::MotionSubpixelMode},
    {"motion_sad_adjust_mode", Kind::MotionSadAdjustMode},
    {"motion_search_path_type", Kind::MotionSearchPathType},
};

const Table<InternalSurface> kSurfaces = {
    {"printf_buffer", InternalSurface::Printf},
    {"event_pool", InternalSurface::EventPool},
    {"default_queue", InternalSurface::DeviceQueue},
    {"private_memory", InternalSurface::Private},
};

// The functions behind these slots get the thread record as an extra first argument.
const Table<uint32_t> kServices = {
    {"group_barrier", offsetof(Services, groupBarrier)}, {"thread_barrier", offsetof(Services, threadBarrier)},
    {"read_image", offsetof(Services, readImage)},       {"write_image", offsetof(Services, writeImage)},
    {"sample_image", offsetof(Services, sampleImage)},   {"read_media", offsetof(Services, readMedia)},
};

// The offset in Services of a function of the host's C library.
std::optional<uint32_t> FindMathService(std::string_view name) {
    // The slots follow the order of the two name lists, unary before binary, so the lists and the
    // layout of Services must change together. The third unary name, for example, lies two
    // pointers after the start of `math`.
    uint32_t offset = offsetof(Services, math);
    for (const std::string_view service :
         llvm::concat<const std::string_view>(abi::kUnaryMathNames, abi::kBinaryMathNames)) {
        if (service == name) return offset;
        offset += sizeof(abi::Pointer<void>);
    }
    return std::nullopt;
}

// The runtime shifts a range's groups and offsets about only for kernels that cannot tell.
const Table<bool KernelTraits::*> kTraits = {
    {"local_id", &KernelTraits::readsLocalId},
    {"local_size", &KernelTraits::readsLocalId},
    {"enqueued_local_size", &KernelTraits::readsLocalId},
    {"group_id", &KernelTraits::readsGroupId},
    {"group_count", &KernelTraits::readsGroupId},
    {"global_offset", &KernelTraits::readsGlobalOffset},
    {"group_barrier", &KernelTraits::synchronizes},
    {"thread_barrier", &KernelTraits::synchronizes},
    {"sampler_states", &KernelTraits::readsSamplerStates},
    {"private_memory", &KernelTraits::readsPrivateAddresses},
};

// Null stands for a missing name, which lets Lower try one table after another.
template <typename Value>
const Value* Find(const Table<Value>& table, std::string_view name) {
    const auto found = table.find(name);
    return found == table.end() ? nullptr : &found->second;
}

class IntrinsicLowering {
public:
    IntrinsicLowering(const Kernel& kernel, KernelLayout& layout, llvm::Function& entry, llvm::Value* lane)
        : m_kernel(kernel), m_layout(layout), m_builder(entry.getContext()), m_thread(m_builder, entry), m_lane(lane) {}

    // Null when there is no intrinsic of this name.
    llvm::Value* Lower(llvm::CallInst& call, std::string_view name) {
        // New code goes right before the call, where the call's operands are available.
        m_builder.SetInsertPoint(&call);
        // Some intrinsics take no operand; the branches that use it belong to those that do.
        llvm::Value* operand = call.arg_empty() ? nullptr : call.getArgOperand(0);
        // Noted before the value is made, as a name with a trait still needs one of the branches
        // below. The name global_id has no entry, and GlobalId calls GroupId and LocalId directly,
        // so it sets no trait.
        if (const auto* trait = Find(kTraits, name)) m_layout.traits.*(*trait) = true;

        if (name == "lane") return m_lane;
        if (name == "simd_size") return m_builder.getInt32(m_kernel.simdSize);
        if (name == "local_id") return LocalId(operand);
        if (name == "group_id") return GroupId(operand);
        if (name == "global_id") return GlobalId(operand);
        // Taken from the region's local size, whereas whole_group_size and GlobalId read the
        // LocalWorkSize parameter.
        if (name == "local_size") return Size(m_layout.RegionLocalSize(), operand);
        if (name == "surface_state") return m_thread.SurfaceState(operand);
        if (const auto* field = Find(kRecordFields, name)) {
            return m_thread.Load(call.getType(), m_thread.Record(), *field);
        }
        if (const auto* kind = Find(kParameters, name)) return m_thread.CrossThreadWord(m_layout.Parameter(*kind));
        if (const auto* kind = Find(kSizeParameters, name)) return Size(m_layout.SizeParameter(*kind), operand);
        if (const auto* kind = Find(kImageParameters, name)) {
            return ArgumentParameter(ArgumentKind::Image, *kind, operand);
        }
        if (const auto* kind = Find(kAcceleratorParameters, name)) {
            return ArgumentParameter(ArgumentKind::Sampler, *kind, operand);
        }
        if (const auto* surface = Find(kSurfaces, name)) return m_thread.SurfaceAddress(m_layout.Surface(*surface));
        if (const auto* service = Find(kServices, name)) return CallService(call, *service, {m_thread.Record()});
        if (const auto service = FindMathService(name)) {
            llvm::CallInst* result = CallService(call, *service, {});
            // Lets the optimiser merge equal calls and drop those whose result is unused.
            result->setDoesNotAccessMemory();
            // The result comes back on the x87 stack. Rounded to float there, it would be kept subnormal on a device
            // that flushes subnormals; the fence moves it to an SSE register first, whose mode decides.
            return m_builder.CreateArithmeticFence(result, result->getType());
        }
        return nullptr;
    }

private:
    // The payload holds one block of 16-bit ids per dimension, with an id for each lane. Dimension
    // 1 and lane 3 thus read the two bytes at LocalIdBlockBytes() + 6. The id is then widened
    // without a sign.
    llvm::Value* LocalId(llvm::Value* dimension) {
        llvm::Value* block =
            m_thread.Advance(m_thread.Pointer(offsetof(ThreadRecord, payload)),
                             m_builder.CreateMul(dimension, m_builder.getInt32(m_kernel.LocalIdBlockBytes())));
        llvm::Value* id = m_thread.Load(m_builder.getInt16Ty(), block,
                                        m_builder.CreateMul(m_lane, m_builder.getInt32(sizeof(uint16_t))));
        return m_builder.CreateZExt(id, m_builder.getInt32Ty());
    }

    llvm::Value* GroupId(llvm::Value* dimension) {
        llvm::Value* ids = m_thread.Advance(m_thread.Record(), offsetof(ThreadRecord, groupId));
        return m_thread.Load(m_builder.getInt32Ty(), ids, m_thread.Words(dimension));
    }

    // With group 2, a local size of 16, a global offset of 100 and local id 5, the result is 2 *
    // 16 + 100 + 5 = 137. The sums are in 32 bits.
    llvm::Value* GlobalId(llvm::Value* dimension) {
        llvm::Value* localSize = Size(m_layout.SizeParameter(Kind::LocalWorkSize), dimension);
        llvm::Value* offset = Size(m_layout.SizeParameter(Kind::GlobalWorkOffset), dimension);
        llvm::Value* first = m_builder.CreateAdd(m_builder.CreateMul(GroupId(dimension), localSize), offset);
        return m_builder.CreateAdd(first, LocalId(dimension));
    }

    // `offset` is where the word for dimension 0 lies in the cross-thread data.
    llvm::Value* Size(uint32_t offset, llvm::Value* dimension) {
        return m_thread.Load(m_builder.getInt32Ty(), m_thread.Advance(m_thread.CrossThreadData(), offset),
                             m_thread.Words(dimension));
    }

    // The optimiser folds the choice once it sees which argument the handle is.
    llvm::Value* ArgumentParameter(ArgumentKind argumentKind, Kind kind, llvm::Value* handle) {
        // The value when the handle matches no argument of this kind.
        llvm::Value* value = m_builder.getInt32(0);
        for (uint32_t index = 0; index < m_kernel.arguments.size(); ++index) {
            if (m_kernel.arguments[index].kind != argumentKind) continue;
            const Place& place = m_layout.ArgumentPlace(index);
            // Images are known by their binding and samplers by their sampler handle, so the
            // operand must be of the matching sort.
            llvm::Value* own =
                m_builder.getInt32(argumentKind == ArgumentKind::Image ? place.binding : place.SamplerHandle());
            // Each round wraps the choice made so far. Images with bindings 3 and 4 give: the word
            // of 4 if the handle is 4, else the word of 3 if it is 3, else 0. The layout is
            // therefore asked for this property for every image or sampler argument, not just for
            // the one in use.
            value = m_builder.CreateSelect(m_builder.CreateICmpEQ(handle, own),
                                           m_thread.CrossThreadWord(m_layout.Parameter(kind, index)), value);
        }
        return value;
    }

    // `slot` is a byte offset in Services. The given arguments precede those of the call, and the
    // function type is made from what is actually passed, so the declaration in the library has to
    // agree with the host function.
    llvm::CallInst* CallService(llvm::CallInst& call, uint32_t slot, std::vector<llvm::Value*> arguments) {
        arguments.insert(arguments.end(), call.arg_begin(), call.arg_end());
        std::vector<llvm::Type*> parameters;
        for (const llvm::Value* argument : arguments) parameters.push_back(argument->getType());
        auto* type = llvm::FunctionType::get(call.getType(), parameters, false);
        // The function's address is read from the services table at run time, so the code block
        // needs no relocation against the host.
        llvm::Value* service =
            m_thread.Load(type->getPointerTo(), m_thread.Pointer(offsetof(ThreadRecord, services)), slot);
        llvm::CallInst* result = m_builder.CreateCall(type, service, arguments);
        result->setDoesNotThrow();
        return result;
    }

    const Kernel& m_kernel;
    KernelLayout& m_layout;
    // Declared before m_thread, which is constructed with this builder and so emits its code at
    // the same insertion point.
    llvm::IRBuilder<> m_builder;
    ThreadAccess m_thread;
    // The lane's number within the thread, which selects the local id and is the value of the lane
    // intrinsic.
    llvm::Value* m_lane;
};

}  // namespace

void LowerIntrinsics(const Kernel& kernel, KernelLayout& layout, llvm::Function& entry, llvm::Value* lane) {
    IntrinsicLowering lowering(kernel, layout, entry, lane);
    for (llvm::CallInst* call : InstructionsOf<llvm::CallInst>(entry)) {
        const auto* callee = llvm::dyn_cast<llvm::Function>(call->getCalledOperand()->stripPointerCasts());
        // CallService itself creates indirect calls, so this loop must not come to the calls that
        // it adds.
        if (!callee) throw BuildError("kernel '" + kernel.name + "' makes an indirect call");
        // LLVM's own intrinsics are left as they are for the code generator.
        if (callee->isIntrinsic()) continue;

        llvm::StringRef name = callee->getName();
        // "__sim_local_id" is looked up as "local_id". Without the prefix the name is not looked
        // up at all and the call is an error.
        llvm::Value* result = name.consume_front("__sim_") ? lowering.Lower(*call, name) : nullptr;
        if (!result) {
            // Inlining has dissolved ordinary calls by now, so a callee that still has a body is
            // taken to be recursive. The name is demangled to read as it does in the source.
            throw BuildError((callee->isDeclaration() ? "undefined function '" : "recursive function '") +
                             llvm::demangle(callee->getName().str()) + "' in kernel '" + kernel.name + "'");
        }
        ReplaceCall(*call, result);
    }
}

}  // namespace sim::compiler
