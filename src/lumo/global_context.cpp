/*
 * Owns the one process-wide context and fills it in dependency order. LumoInitGlobalContext resets
 * it, stores the inputs, derives limits, formats and cache policy from them, and installs the
 * layout functions that later calls reach through LumoContext.
 */
#include "lumo/global_context.h"

#include "lumo/layout.h"
#include "lumo/lumo.h"

namespace QUARN {
namespace {

LumoGlobalContext globalContext;

void LumoInitPlatformAndFormats(LumoGlobalContext& context, const CPlatformInfo& descriptor) {
    context.platform.descriptor = descriptor;
    if (descriptor.renderCoreFamily >= RenderCoreFamily::Kov9) {
        LumoInitPlatformLimitsKov9(context.platform, context.workarounds);
    } else if (descriptor.renderCoreFamily == RenderCoreFamily::Kov8) {
        LumoInitPlatformLimitsKov8(context.platform, context.workarounds);
    } else {
        LumoInitPlatformLimitsKov7(context.platform, context.workarounds);
    }
    // Needs the descriptor stored above, since format support depends on the families in it.
    LumoInitFormats(context.platform, context.skuFeatures);
}

void InstallLayoutFunctions(LumoGlobalContext& context, RenderCoreFamily family) {
    if (family >= RenderCoreFamily::Kov9) {
        context.layOut1D = LumoTexLayout1DKov9;
        // From Kov9 on only 1D textures have a function of their own; before that only 3D textures
        // do.
        context.layOut2D = context.layOut3D = context.layOutCube = LumoTexLayoutKov9;
    } else {
        context.layOut1D = context.layOut2D = context.layOutCube =
            family == RenderCoreFamily::Kov8 ? LumoTexLayout2DKov8 : LumoTexLayout2DKov7;
        context.layOut3D = LumoTexLayout3D;
    }
}

}  // namespace

const LumoGlobalContext& LumoContext() { return globalContext; }

void LumoInitGlobalContext(const CPlatformInfo& platform, const CSkuFeatureTable& skuFeatures,
                           const CWorkaroundTable& workarounds, uint32_t libraryFlags) {
    // A start-up that failed later on may be tried again, with another adapter.
    globalContext = {};
    globalContext.libraryFlags = libraryFlags;
    // Features and workarounds must be in place before the next steps, which read them from the
    // context rather than from the parameters.
    globalContext.skuFeatures = skuFeatures;
    globalContext.workarounds = workarounds;
    LumoInitPlatformAndFormats(globalContext, platform);
    // Chooses its table by the descriptor that the previous call stored, so it cannot move above
    // it.
    LumoCachePolicyInit(globalContext);
    InstallLayoutFunctions(globalContext, platform.renderCoreFamily);
}

}  // namespace QUARN
