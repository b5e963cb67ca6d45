// The kernel patch-list parser against lists that are well formed and malformed.

#include "kernel/patch_list.h"

#include <set>

#include "support/crafted_kernel.h"

using namespace quarn_test;
using namespace QUARN;

namespace {

struct Parsed {
    cl_int code;
    KernelPatchInfo info;
    KernelBindings bindings;
};

// The heap sizes 256 and 128 are what the malformed cases below are measured against, together
// with the 32 bytes of cross-thread data that Parse declares. Changing one of them moves the edge
// that those offsets were picked to cross.
constexpr PatchListLimits kKov8{KernelGeneration::Kov8, true, true, 4, 256, 128};
constexpr PatchListLimits kKov8WithoutOpenCL20{KernelGeneration::Kov8, false, false, 4, 256, 128};
constexpr PatchListLimits kKov7{KernelGeneration::Kov7, false, false, 4, 256, 128};

// The size of the cross-thread data, 32 bytes, comes last.
Parsed Parse(const std::vector<Dwords>& tokens, const PatchListLimits& limits = kKov8) {
    // As a size for the cross-thread data is appended to each list, a case that brings its own
    // token 25 ends up with two, and entries that refer to that data come before its size is
    // known.
    const Dwords list = Joined({Joined(tokens), Token(25, {32})});
    Parsed parsed;
    parsed.code = ParsePatchList(AsBytes(list.data(), list.size() * 4), limits, parsed.info, parsed.bindings);
    return parsed;
}

TEST(PatchList, RefusesWhatIsMalformed) {
    const Dwords localSizeX = DataParameter(2, 0, 0);
    // The offsets sit just past a limit or wrap in 32 bits. A 64-byte surface state at 196 ends at
    // 260, past 256, and one at 0xFFFFFFF0 would seem to end at 0x30. A binding table of two
    // dwords at 252 also ends at 260, and 0x40000001 dwords make 4 bytes once the product is cut
    // to 32 bits. An address of 4 bytes at 29 ends at 33, past the 32 bytes of cross-thread data.
    const std::pair<const char*, std::vector<Dwords>> cases[] = {
        {"entry size 0", {{19, 0}}},
        {"entry past the end of the list", {{19, 4096}}},
        {"entry shorter than its fields", {Token(17, {1, 0, 0, 4})}},
        {"surface state past the heap", {Token(11, {0, 196})}},
        {"surface state whose end wraps", {Token(11, {0, 0xFFFFFFF0})}},
        {"misaligned surface state", {Token(11, {0, 2})}},
        {"two surfaces with one state", {Token(11, {0, 0}), Token(11, {1, 0})}},
        {"two declarations of one argument", {Token(11, {0, 0}), Token(11, {0, 64})}},
        {"printf state past the heap", {Token(33, {0, 256, 4, 0})}},
        {"binding table past the heap", {Token(8, {252, 2, 0})}},
        {"binding table whose size wraps", {Token(8, {0, 0x40000001, 0})}},
        {"descriptor past the heap", {Token(21, {100, 0, 0, 0})}},
        {"samplers past the heap", {Token(5, {96, 3, 0})}},
        {"sampler argument past the heap", {Token(16, {0, 1, 116})}},
        {"no room for a convolution's weights", {Token(16, {0, 3, 0})}},
        {"address past the cross-thread data", {Token(30, {0, 0, 29, 4})}},
        {"printf address past the cross-thread data", {Token(33, {0, 0, 32, 0})}},
        {"value past the cross-thread data", {DataParameter(1, 0, 16, 17)}},
        {"second place of a value past it", {DataParameter(1, 0, 0, 16), DataParameter(1, 0, 20, 4)}},
        {"narrow parameter whose dword is past it", {DataParameter(9, 0, 31, 1)}},
        {"value piece of size 0", {DataParameter(1, 0, 0, 0)}},
        {"dispatch piece of size 0", {DataParameter(3, 0, 0, 0)}},
        {"seven places for one value", std::vector(7, localSizeX)},
        {"two sizes for the cross-thread data", {Token(25, {32})}},
        {"SIMD size 0", {ExecutionEnvironment(0)}},
        {"SIMD size 64", {ExecutionEnvironment(64)}},
        {"argument text past its entry", {Token(26, {0, 1, 1, 1, 1, 1, 0})}},
        {"two texts for one argument", std::vector(2, ArgumentInfo(0, {"", "", "a", "int", ""}))},
        {"attributes longer than declared", {Token(27, {8, 0x61616161, 0x61616161, 0x6161})}},
        {"printf string past its entry", {Token(28, {0, 5, 0})}},
        {"two printf strings with one index", std::vector(2, Token(28, {7, 4, 'a'}))},
    };
    for (const auto& [name, tokens] : cases) EXPECT_EQ(Parse(tokens).code, CL_INVALID_BINARY) << name;
    // Six places for one value are still accepted; the case with seven above is one too many.
    EXPECT_CL(Parse(std::vector(6, localSizeX)).code);
    // Ending exactly at a limit is allowed: 192 + 64 and 252 + 4 both reach 256, and 16 + 16
    // reaches 32.
    EXPECT_CL(Parse({Token(11, {0, 192}), Token(8, {252, 1, 0}), DataParameter(1, 1, 16, 16)}).code);
}

TEST(PatchList, EachGenerationKnowsItsOwnTokens) {
    // In the expectations below, -6 is CL_OUT_OF_HOST_MEMORY, returned for a kind the generation
    // does not know, and -42 is CL_INVALID_BINARY.
    const std::set<uint32_t> common{2, 5, 8, 9, 10, 11, 12, 15, 16, 18, 19, 21, 22, 24, 26, 27, 28, 36, 37, 45};
    const std::set<uint32_t> kov7Only{13, 29, 39, 40};
    const std::set<uint32_t> kov8Only{30, 31, 33, 38, 43, 44, 46};
    PatchListLimits kov7 = kKov7;
    // A token that needs OpenCL 2.0 would be refused for that reason alone, as kind 36 is further
    // down. Granting support here leaves the generation as the only cause of a refusal.
    kov7.supportsOpenCL20 = true;
    for (uint32_t kind = 0; kind <= 50; ++kind) {
        // Kind 25 cannot take part, because Parse adds one itself and two are malformed.
        if (kind == 17 || kind == 23 || kind == 25) continue;
        const Dwords token = Token(kind, Dwords(8));
        EXPECT_EQ(Parse({token}, kov7).code, common.contains(kind) || kov7Only.contains(kind) ? 0 : -6) << kind;
        EXPECT_EQ(Parse({token}, kKov8).code, common.contains(kind) || kov8Only.contains(kind) ? 0 : -6) << kind;
    }

    for (uint32_t kind = 0; kind <= 37; ++kind) {
        const Dwords token = DataParameter(kind, 0, 0);
        const bool isUnknown = kind == 0 || kind == 6 || kind == 7 || kind > 35;
        const bool isKov8Only = std::set<uint32_t>{28, 31, 32, 33, 35}.contains(kind);
        const bool needs20 = std::set<uint32_t>{22, 29, 30, 34}.contains(kind);
        EXPECT_EQ(Parse({token}, kKov8).code, isUnknown ? -6 : 0) << kind;
        // The order of the conditions matters: a kind the generation does not know gives -6, and
        // only a known one is then held against the OpenCL version. On Kov7, kind 28 gives -6 and
        // kind 22 gives -42.
        EXPECT_EQ(Parse({token}, kKov7).code, isUnknown || isKov8Only ? -6 : needs20 ? -42 : 0) << kind;
    }
    EXPECT_EQ(Parse({Token(36, {0, 0, 0, 0})}, kKov8WithoutOpenCL20).code, CL_INVALID_BINARY);
    // Kind 18 filled with zeros passes in the loop above, so it is the value 3072 that is refused,
    // with the same code as an unknown token.
    EXPECT_EQ(Parse({Token(18, {0, 3072})}).code, CL_OUT_OF_HOST_MEMORY);
}

TEST(PatchList, ReadsTheFlagsAtTheirBytes) {
    // The flags are single bytes, read from little-endian dwords: 0x00010001 is 1, 0, 1, 0, then
    // 0x01000101 is 1, 1, 0, 1, and 0x0100 starts with 0, 1. Those ten bytes are the ten expected
    // values in order. In the second token, the nines fill four fields that none of the checked
    // flags may be taken from.
    const std::vector tokens{Token(22, {0x00010001, 0x01000101, 0x0100}),
                             ExecutionEnvironment(32, {1, 9, 9, 9, 9, 0, 1, 1})};
    const KernelExecutionEnvironment kov8 = Parse(tokens).info.environment;
    EXPECT_EQ(std::tie(kov8.hasPayloadHeader, kov8.hasLocalIdX, kov8.hasLocalIdY, kov8.hasLocalIdZ,
                       kov8.hasFlattenedLocalId, kov8.usesIndirectPayload, kov8.hasExtraRegister, kov8.readsLocalId,
                       kov8.readsGroupId, kov8.readsGlobalOffset),
              std::tuple(true, false, true, false, true, true, false, true, false, true));
    EXPECT_EQ(std::tie(kov8.simdSize, kov8.usesBarrier, kov8.padsBindingTable, kov8.needsFenceGuard,
                       kov8.usesPerThreadScratch),
              std::tuple(32u, true, false, true, true));

    const KernelExecutionEnvironment kov7 = Parse(tokens, kKov7).info.environment;
    // The same bytes set these three flags on Kov8, so Kov7 must leave them alone although the
    // token carries them.
    EXPECT_FALSE(kov7.readsLocalId || kov7.readsGlobalOffset || kov7.needsFenceGuard);
}

}  // namespace
