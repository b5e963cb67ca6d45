#pragma once

namespace QUARN {

// For destructors. The driver may refuse a release for the moment, and nobody will be left to ask again later.
template <typename Release>
void TryTwice(Release release) {
    if (!release()) release();
}

}  // namespace QUARN
