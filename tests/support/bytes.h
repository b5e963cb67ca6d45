// The containers in which tests write their data and their expectations.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quarn_test {

using Bytes = std::vector<uint8_t>;
using Dwords = std::vector<uint32_t>;
using Texts = std::vector<std::string>;

}  // namespace quarn_test
