/*
 * Converts amounts at the edges of the integer arithmetic: a double into whole units on the way
 * in, and units into exact decimal text, by moving digits and never through floating point, on the
 * way out.
 */
#include "chain/units.h"

#include <cmath>
#include <stdexcept>

namespace tarnwick {

eth::uint256 truncated_units(double value) {
  if (!std::isfinite(value) || value < 0) throw std::invalid_argument("数值无效（需要非负有限数）");
  if (auto units = eth::from_double_truncated(value)) return *units;
  throw std::invalid_argument("数值超出 256 位范围");
}

std::string exact_decimal(const eth::uint256& units, unsigned decimals) {
  return exact_decimal(static_cast<boost::multiprecision::uint512_t>(units), decimals);
}

std::string exact_decimal(const boost::multiprecision::uint512_t& units, unsigned decimals) {
  std::string digits = units.str();
  // Pads so that at least one digit is left before the point: 7 at 9 places becomes "0000000007",
  // which splits into "0" and "000000007". With 0 places the fraction is empty and no point is
  // written.
  if (digits.size() <= decimals) digits.insert(0, decimals + 1 - digits.size(), '0');
  const std::string whole = digits.substr(0, digits.size() - decimals);
  std::string fraction = digits.substr(digits.size() - decimals);
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  return fraction.empty() ? whole : whole + "." + fraction;
}

}  // namespace tarnwick
