// Token and wei amounts from the doubles the operator's amounts arrive as.
#pragma once

#include <string>

#include "eth/uint256.h"

namespace tarnwick {

/// The exact integer trunc(value). Fails with "数值无效（需要非负有限数）" for a negative, NaN
/// or infinite value and with "数值超出 256 位范围" for one that is not below 2^256.
eth::uint256 truncated_units(double value);

/// `units` of a currency with `decimals` places, written exactly without trailing zeros:
/// 1500000000 at 9 places gives "1.5", 7 at 9 places "0.000000007".
std::string exact_decimal(const eth::uint256& units, unsigned decimals);
/// The same for amounts wider than 256 bits (a sum of fees, gas × price).
std::string exact_decimal(const boost::multiprecision::uint512_t& units, unsigned decimals);

/// A wei amount in gwei, written exactly.
inline std::string gwei_text(const eth::uint256& wei) { return exact_decimal(wei, 9); }

}  // namespace tarnwick
