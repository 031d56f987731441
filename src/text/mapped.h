// Each element of a range as text, ready for fmt::join.
#pragma once

#include <string>
#include <vector>

namespace tarnwick::text {

/// `function` of each element of `range`, in order. A loop rather than std::views::transform:
/// clang 14 cannot compile libstdc++ 12's views, and the fuzz targets are built with it.
template <class Range, class Function>
std::vector<std::string> mapped(const Range& range, Function function) {
  std::vector<std::string> texts;
  for (const auto& element : range) texts.push_back(function(element));
  return texts;
}

}  // namespace tarnwick::text
