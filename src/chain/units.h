// Token and wei amounts from the doubles the operator's amounts arrive as.
#pragma once

#include "eth/uint256.h"

namespace tarnwick {

/// The exact integer trunc(value). Fails with "数值无效（需要非负有限数）" for a negative, NaN
/// or infinite value and with "数值超出 256 位范围" for one that is not below 2^256.
eth::uint256 truncated_units(double value);

}  // namespace tarnwick
