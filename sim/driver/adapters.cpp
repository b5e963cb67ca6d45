// The adapters that QUARN_SIM_ADAPTER chooses from.

#include <algorithm>
#include <stdexcept>
#include <string>

#include "sim/driver/driver.h"

namespace sim::driver {
namespace {

using namespace QUARN;

constexpr uint64_t kMemorySize = uint64_t{2} << 30;
constexpr uint32_t kCacheLineSize = 64;
constexpr std::string_view kRegistryPath = "\\REGISTRY\\MACHINE\\System\\ZorvaDisplay";

struct Model {
    std::string_view key;
    const char* name;
    RenderCoreFamily family;
    ProductFamily product;
    uint32_t maxClockMhz;
    bool sharesAddressSpace;
};

constexpr Model kModels[] = {
    {"kov8", "Zorva Prism Graphics 8200", RenderCoreFamily::Kov8, ProductFamily::Kov8, 1000, true},
    {"kov8-patched", "Zorva Prism Graphics 8100", RenderCoreFamily::Kov8, ProductFamily::Kov8, 1000, false},
    {"kov8-lp", "Zorva Prism Graphics 8000L", RenderCoreFamily::Kov8, ProductFamily::Kov8LowPower, 600, false},
    {"kov7_5", "Zorva Prism Graphics 7500", RenderCoreFamily::Kov7_5, ProductFamily::Kov7_5, 1200, false},
    {"kov7", "Zorva Prism Graphics 7000", RenderCoreFamily::Kov7, ProductFamily::Kov7, 1150, false},
    {"kov9", "Zorva Prism Graphics 9200", RenderCoreFamily::Kov9, ProductFamily::Kov9, 1050, true},
};

std::string Refusal(std::string_view name) {
    std::string text = "there is no adapter \"" + std::string(name) + "\"; choose ";
    for (const Model& model : kModels) {
        if (&model != kModels) text += &model == std::end(kModels) - 1 ? " or " : ", ";
        text += model.key;
    }
    return text;
}

}  // namespace

// The low-power Kov8 and the families from Kov9 on have them in hardware.
bool KeepsSubnormals(const CAdapterInfo& info) {
    return info.Product() == ProductFamily::Kov8LowPower || info.Family() >= RenderCoreFamily::Kov9;
}

AdapterDescription NamedAdapter(std::string_view name) {
    const Model* const model = std::ranges::find(kModels, name, &Model::key);
    if (model == std::end(kModels)) throw std::invalid_argument(Refusal(name));

    AdapterDescription adapter{.name = model->name, .driverVersion = "1.0.0.1"};
    CAdapterInfo& info = adapter.info;
    info.platform.productFamily = model->product;
    info.platform.renderCoreFamily = model->family;
    info.maxClockMhz = model->maxClockMhz;
    info.cacheLineSize = kCacheLineSize;
    info.memorySize = kMemorySize;
    std::ranges::copy(kRegistryPath, info.registryPath);
    info.sku.Set(SkuFeature::Tier2);
    if (model->sharesAddressSpace) {
        // The last two do nothing until a setting of the runtime asks for them.
        info.sku.Set(SkuFeature::SharedAddressSpace, SkuFeature::IoMmu, SkuFeature::L3Coherency,
                     SkuFeature::PatchFreeContexts, SkuFeature::WorkQueues);
    }
    return adapter;
}

}  // namespace sim::driver
