#include "chain/units.h"

#include <cmath>
#include <stdexcept>

namespace tarnwick {

eth::uint256 truncated_units(double value) {
  if (!std::isfinite(value) || value < 0) throw std::invalid_argument("数值无效（需要非负有限数）");
  if (auto units = eth::from_double_truncated(value)) return *units;
  throw std::invalid_argument("数值超出 256 位范围");
}

}  // namespace tarnwick
