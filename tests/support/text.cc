/*
 * Lower-cases text and finds or masks 0x-prefixed hashes of 64 lower-case hex digits with regular
 * expressions.
 */
#include "support/text.h"

#include <cctype>
#include <regex>

namespace tarnwick::testing {

std::string lowered(std::string_view text) {
  std::string out(text);
  // tolower is undefined for negative values, which a plain char can hold for non-ASCII bytes.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string masked_hashes(const std::string& text, const std::string& mask) {
  return std::regex_replace(text, std::regex("0x[0-9a-f]{64}"), mask);
}

std::vector<std::string> hashes_after(const std::string& text, const std::string& label) {
  std::vector<std::string> hashes;
  std::string literal;  // the label as a pattern that matches just itself
  for (char c : label) {
    // Without the backslash a label such as "a.b" would also match "axb".
    if (std::string_view(R"(\^$.|?*+()[]{})").find(c) != std::string_view::npos) literal += '\\';
    literal += c;
  }
  const std::regex pattern(literal + "(0x[0-9a-f]{64})");
  for (std::sregex_iterator it(text.begin(), text.end(), pattern), end; it != end; ++it)
    hashes.push_back((*it)[1]);
  return hashes;
}

}  // namespace tarnwick::testing
