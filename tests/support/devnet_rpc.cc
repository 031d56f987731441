// The raw JSON-RPC side of devnet.h: tests look at the chain through this, never through the
// program's own client, so a fault there cannot hide itself.
#include <curl/curl.h>
#include <fmt/format.h>

#include <atomic>
#include <cctype>
#include <charconv>
#include <memory>

#include "support/devnet.h"

namespace tarnwick::testing {
namespace {

// libcurl hands over the body in pieces, hence the append. Returning anything but the full byte
// count would make it abort the transfer.
std::size_t append_body(char* data, std::size_t size, std::size_t count, void* body) {
  static_cast<std::string*>(body)->append(data, size * count);
  return size * count;
}

std::string post_json(const std::string& url, const std::string& request) {
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) throw std::runtime_error("curl_easy_init failed");
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(
      curl_slist_append(nullptr, "Content-Type: application/json"), curl_slist_free_all);
  std::string body;
  CURL* handle = curl.get();
  // CURLOPT_POSTFIELDS makes this a POST and keeps only the pointer, so `request` must outlive
  // curl_easy_perform, as must the header list. CURLOPT_NOSIGNAL keeps the timeout from using
  // signals, which matters with several threads.
  bool set = curl_easy_setopt(handle, CURLOPT_URL, url.c_str()) == CURLE_OK &&
             curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get()) == CURLE_OK &&
             curl_easy_setopt(handle, CURLOPT_POSTFIELDS, request.c_str()) == CURLE_OK &&
             // A proxy from the environment must never stand between a test and its own node.
             curl_easy_setopt(handle, CURLOPT_PROXY, "") == CURLE_OK &&
             curl_easy_setopt(handle, CURLOPT_TIMEOUT, 60L) == CURLE_OK &&
             curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
             curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, append_body) == CURLE_OK &&
             curl_easy_setopt(handle, CURLOPT_WRITEDATA, &body) == CURLE_OK;
  if (!set) throw std::runtime_error("curl_easy_setopt failed");
  CURLcode code = curl_easy_perform(handle);
  if (code != CURLE_OK) throw std::runtime_error(fmt::format("POST {}: {}", url, curl_easy_strerror(code)));
  long status = 0;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  // curl reports success for any complete HTTP exchange, a 500 included, so the status needs its
  // own check.
  if (status != 200)
    throw std::runtime_error(fmt::format("POST {}: HTTP {}: {}", url, status, body.substr(0, 300)));
  return body;
}

}  // namespace

RpcError::RpcError(int code, const std::string& message, nlohmann::json data)
    : std::runtime_error(message), code_(code), data_(std::move(data)) {}

nlohmann::json rpc_call(const std::string& url, const std::string& method, nlohmann::json params) {
  // One counter for the whole process; being atomic, it gives concurrent callers different ids.
  static std::atomic<int> next_id{1};
  int id = next_id++;
  nlohmann::json request = {
      {"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", std::move(params)}};
  std::string body = post_json(url, request.dump());
  nlohmann::json reply = nlohmann::json::parse(body, nullptr, false);
  // Malformed JSON parses to a discarded value, which is no object either. That test must come
  // first, because value() throws on anything but an object. A reply with a null id is refused
  // here even if it carries an error.
  if (!reply.is_object() || reply.value("id", nlohmann::json()) != id) {
    throw std::runtime_error(fmt::format("{}: not a reply to this request: {}", method, body.substr(0, 300)));
  }
  if (auto error = reply.find("error"); error != reply.end()) {
    throw RpcError(error->value("code", 0), error->value("message", std::string("no message")),
                   error->value("data", nlohmann::json()));
  }
  // Looks for the key, not for a value: a null result is a valid answer.
  if (!reply.contains("result")) throw std::runtime_error(fmt::format("{}: reply without result", method));
  return reply["result"];
}

std::string to_quantity(std::uint64_t value) { return fmt::format("0x{:x}", value); }

// Anything but a string becomes empty text and fails the same length check. At most 18 characters
// means "0x" and 16 digits, which is 64 bits; "0x" alone is refused. "0x1a" gives 26.
std::uint64_t from_quantity(const nlohmann::json& quantity) {
  const std::string text = quantity.is_string() ? quantity.get<std::string>() : std::string();
  std::uint64_t value = 0;
  if (text.size() > 2 && text.size() <= 18 && text.starts_with("0x")) {
    auto [end, error] = std::from_chars(text.data() + 2, text.data() + text.size(), value, 16);
    // from_chars stops at the first character that is no digit, so "0x1g" would pass as 1 without
    // the test of `end`.
    if (error == std::errc() && end == text.data() + text.size()) return value;
  }
  throw std::runtime_error(fmt::format("not a 64-bit quantity: {}", quantity.dump()));
}

std::vector<nlohmann::json> all_transactions(const std::string& url) {
  std::vector<nlohmann::json> transactions;
  // Read once: blocks mined during the loop are left out. The bound is inclusive, so a latest
  // block of 2 means three requests.
  std::uint64_t latest = from_quantity(rpc_call(url, "eth_blockNumber"));
  for (std::uint64_t number = 0; number <= latest; ++number) {
    nlohmann::json block = rpc_call(url, "eth_getBlockByNumber", {to_quantity(number), true});
    for (auto& transaction : block.at("transactions")) transactions.push_back(std::move(transaction));
  }
  return transactions;
}

std::string eth_call(const std::string& url, const std::string& to, const std::string& data,
                     const std::string& from) {
  nlohmann::json call = {{"to", to}, {"data", data}};
  // Without a sender the key is left out altogether instead of being sent as empty text.
  if (!from.empty()) call["from"] = from;
  return rpc_call(url, "eth_call", {call, "latest"}).get<std::string>();
}

// Pads with zeros on the left: 255 becomes 62 zeros and "ff".
std::string abi_word(std::uint64_t value) { return fmt::format("{:064x}", value); }

std::string abi_word(std::string_view address) {
  if (address.starts_with("0x")) address.remove_prefix(2);
  std::string digits;
  for (char c : address) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) break;
    digits += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  // Both sizes count: the digits catch a bad character among the first 40, the address catches
  // extra characters after 40 good digits.
  if (digits.size() != 40 || address.size() != 40) {
    throw std::runtime_error(fmt::format("not an address: {}", address));
  }
  // 24 zeros and 40 digits fill the 64 digits of a word, the address at its right end.
  return std::string(24, '0') + digits;
}

}  // namespace tarnwick::testing
