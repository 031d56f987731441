#include <string_view>

#include "platform/http.h"
#include "platform/http_detail.h"
#include "text/ascii.h"

namespace tarnwick::platform::detail {
namespace {

void append_line(HeaderList& list, const std::string& line) {
  curl_slist* grown = curl_slist_append(list.get(), line.c_str());
  if (grown == nullptr) throw HttpError(HttpFault::kOther, "curl_slist_append: out of memory");
  static_cast<void>(list.release());
  list.reset(grown);
}

}  // namespace

bool has_header(const Headers& headers, std::string_view name) {
  for (const auto& header : headers) {
    if (text::equal_ignoring_ascii_case(header.first, name)) return true;
  }
  return false;
}

void check_header(const std::string& name, const std::string& value) {
  if (name.empty() || name.find_first_of(":\r\n", 0) != std::string::npos ||
      name.find('\0') != std::string::npos || value.find_first_of("\r\n") != std::string::npos ||
      value.find('\0') != std::string::npos) {
    const std::string shown = name.substr(0, name.find_first_of("\r\n"));
    throw HttpError(HttpFault::kBadHeader, "invalid request header: " + shown, {.detail = shown});
  }
}

// "Name;" is curl's way to send a header with an empty value ("Name:" would remove it).
HeaderList build_header_list(const Headers& headers, bool post) {
  HeaderList list;
  for (const auto& [name, value] : headers) {
    check_header(name, value);
    append_line(list, value.empty() ? name + ";" : name + ": " + value);
  }
  if (post) {
    // A POST must not wait for "100 Continue", and one without a declared type must not claim
    // to be a form.
    if (!has_header(headers, "expect")) append_line(list, "Expect:");
    if (!has_header(headers, "content-type")) append_line(list, "Content-Type:");
  }
  return list;
}

}  // namespace tarnwick::platform::detail
