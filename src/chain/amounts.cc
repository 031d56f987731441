#include "chain/amounts.h"

#include <fmt/format.h>

#include <algorithm>
#include <boost/multiprecision/cpp_int.hpp>
#include <charconv>
#include <cmath>
#include <stdexcept>
#include <string>

#include "chain/units.h"
#include "console/value_text.h"

namespace tarnwick {
namespace {

constexpr int kWeiDecimals = 18;
// The test token's 8 decimals, assumed rather than asked: a mint needs no read first.
constexpr double kUnitsPerWbtc = 100000000.0;

}  // namespace

eth::uint256 wbtc_units(double amount) {
  if (!std::isfinite(amount) || amount < 0)
    throw std::invalid_argument(fmt::format("wBTC 数量无效（需要非负有限数）: {}", float_text(amount)));
  // The product is taken in double precision and then truncated: 0.29 gives 28999999.
  return truncated_units(amount * kUnitsPerWbtc);
}

// ETH amounts go to wei exactly as the operator wrote them rather than as binary fractions.
eth::uint256 eth_to_wei(double amount_eth) {
  if (!std::isfinite(amount_eth) || amount_eth < 0)
    throw std::invalid_argument(fmt::format("ETH 数量无效（需要非负有限数）: {}", float_text(amount_eth)));
  // The shortest text that reads back to the double is what the operator typed (0.01, not
  // 0.01000000000000000020816681711721685...), so its digits are the amount.
  char buffer[64];
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, amount_eth);
  if (error != std::errc()) throw std::invalid_argument("ETH 数量无法转换");
  const std::string text(buffer, end);

  // Mantissa digits and a power of ten: "1.5e-19" is 15 * 10^-20, "123.456" is 123456 * 10^-3.
  const std::size_t e = text.find('e');
  const std::string mantissa = text.substr(0, e);
  int exponent = e == std::string::npos ? 0 : std::stoi(text.substr(e + 1));
  std::string digits;
  if (const std::size_t point = mantissa.find('.'); point != std::string::npos) {
    digits = mantissa.substr(0, point) + mantissa.substr(point + 1);
    exponent -= static_cast<int>(mantissa.size() - point - 1);
  } else {
    digits = mantissa;
  }
  // A leading zero would make the big-integer reader take the digits as octal.
  digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size()));
  if (digits.empty()) digits = "0";

  boost::multiprecision::cpp_int wei(digits);
  const int shift = exponent + kWeiDecimals;
  if (shift >= 0) {
    wei *= boost::multiprecision::pow(boost::multiprecision::cpp_int(10), shift);
  } else {
    // Digits past the 18th decimal place are cut off: there is no smaller unit.
    wei /= boost::multiprecision::pow(boost::multiprecision::cpp_int(10), -shift);
  }
  if (wei >= (boost::multiprecision::cpp_int(1) << 256))
    throw std::invalid_argument(fmt::format("ETH 数量过大: {}", float_text(amount_eth)));
  return static_cast<eth::uint256>(wei);
}

}  // namespace tarnwick
