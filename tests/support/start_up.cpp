/*
 * Sets up the simulated adapter and the debug settings that the platform is to start with.
 */
#include "support/start_up.h"

#include <cstdlib>
#include <stdexcept>
#include <vector>

#include "shared/source/platform.h"
#include "sim/driver/control.h"

namespace quarn_test {
namespace {

void RequireFreshProcess() {
    if (QUARN::PlatformInstance.IsInitialized()) {
        throw std::logic_error("the platform has started already: run this test in a process of its own");
    }
}

}  // namespace

void UseAdapter(const char* name) {
    RequireFreshProcess();
    // The 1 replaces a value that the environment already has.
    setenv("QUARN_SIM_ADAPTER", name, 1);
}

void UseAdapter(const AdapterChoice& choice) {
    sim::driver::AdapterDescription adapter = sim::driver::NamedAdapter(choice.name);
    for (const auto workaround : choice.workarounds) adapter.info.workarounds.Set(workaround);
    for (const auto feature : choice.features) adapter.info.sku.Set(feature);
    if (choice.memorySize != 0) adapter.info.memorySize = choice.memorySize;
    // Revision 0 can be asked for, so only an empty optional keeps the adapter's own, whereas a
    // memory size of 0 means not given.
    if (choice.revisionId) adapter.info.platform.revisionId = *choice.revisionId;
    sim::driver::SetAdapter(adapter);
}

void UseSettings(std::function<void(QUARN::COCLDebugSettings&)> change) {
    RequireFreshProcess();
    // Static because the hook runs after this function has returned and captures nothing. When two
    // changes set the same field, the later one wins.
    static std::vector<std::function<void(QUARN::COCLDebugSettings&)>> changes;
    changes.push_back(std::move(change));
    QUARN::DebugSettingsHook = [](QUARN::COCLDebugSettings& settings) {
        for (const auto& apply : changes) apply(settings);
    };
}

}  // namespace quarn_test
