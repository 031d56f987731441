#include "chain/json_rpc.h"

#include <fmt/format.h>

#include "console/bounded_json.h"
#include "eth/hex.h"
#include "net/status_text.h"
#include "platform/http.h"
#include "text/utf8.h"

namespace tarnwick {
namespace {

// A node's own text (an error message) kept readable inside one log line: control
// characters become spaces and long texts are cut on a UTF-8 character boundary.
std::string one_line(std::string_view text, std::size_t limit = 300) {
  std::string out;
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    out += (byte < 0x20 || byte == 0x7f) ? ' ' : c;
  }
  if (out.size() <= limit) return out;
  return std::string(text::utf8_prefix(out, limit)) + "…";
}

[[noreturn]] void fail(std::string_view method, std::string_view what) {
  throw std::runtime_error(fmt::format("{}: {}", method, what));
}

// An error member that is a proper error object; anything else is a malformed reply.
[[noreturn]] void throw_error_object(std::string_view method, const Json& error) {
  const auto code = error.is_object() ? error.find("code") : error.end();
  const auto message = error.is_object() ? error.find("message") : error.end();
  if (!error.is_object() || code == error.end() || !code->is_number_integer() || message == error.end() ||
      !message->is_string()) {
    fail(method, fmt::format("节点回复的 error 不是有效的错误对象: {}", excerpt(error.dump())));
  }
  throw JsonRpcError(method, code->get<std::int64_t>(), message->get<std::string>(),
                     error.value("data", Json()));
}

std::string_view hex_digits_of(std::string_view method, const Json& result, std::string_view kind) {
  if (!result.is_string()) fail(method, fmt::format("结果不是{}: {}", kind, excerpt(result.dump())));
  const std::string& text = result.get_ref<const std::string&>();
  if (!text.starts_with("0x")) fail(method, fmt::format("结果不是{}: {}", kind, excerpt(text)));
  return std::string_view(text).substr(2);
}

// The result of a reply that is a JSON object: jsonrpc "2.0", the request's id, then its error
// or its result.
Json object_result(std::string_view method, std::int64_t id, Json& reply) {
  if (reply.value("jsonrpc", Json()) != "2.0")
    fail(method, "节点的回复不是 JSON-RPC 2.0（jsonrpc 不是 \"2.0\"）");
  const Json reply_id = reply.value("id", Json());
  if (!reply_id.is_number_integer() || reply_id.get<std::int64_t>() != id)
    fail(method, fmt::format("回复的 id {} 与请求的 id {} 不符", excerpt(reply_id.dump()), id));
  if (const auto error = reply.find("error"); error != reply.end()) throw_error_object(method, *error);
  const auto result = reply.find("result");
  if (result == reply.end()) fail(method, "节点的回复既无 result 也无 error");
  return std::move(*result);
}

}  // namespace

JsonRpcError::JsonRpcError(std::string_view method, std::int64_t code, std::string_view message, Json data)
    : std::runtime_error(fmt::format("{}: 节点返回错误 {}: {}", method, code, one_line(message))),
      code_(code),
      data_(std::move(data)) {}

std::string rpc_request_text(std::int64_t id, std::string_view method, const Json& params) {
  // Written out rather than built as an object and dumped: the same text, without copying the
  // params into a fresh tree for every request.
  std::string text = R"({"jsonrpc":"2.0","id":)";
  text += std::to_string(id);
  text += R"(,"method":)";
  text += Json(method).dump();
  text += R"(,"params":)";
  text += params.dump();
  text += '}';
  return text;
}

Json check_rpc_reply(std::string_view method, std::int64_t id, long http_status, std::string_view body,
                     bool show_body) {
  // What stands for the body in a failure line.
  const auto body_text = [&] { return show_body ? excerpt(body) : "HTTP " + http_status_text(http_status); };
  Json reply;
  try {
    reply = parse_bounded_json(body, false);
  } catch (const JsonTooDeep& too_deep) {
    fail(method, too_deep.what());
  }
  const bool is_object = !reply.is_discarded() && reply.is_object();
  // Some nodes send their error objects with a 4xx or 5xx status; the error says more.
  if (is_object && reply.contains("error") && reply.value("jsonrpc", Json()) == "2.0") {
    const Json reply_id = reply.value("id", Json());
    // A node that could not read the request answers with a null id.
    if (reply_id.is_null() || (reply_id.is_number_integer() && reply_id.get<std::int64_t>() == id))
      throw_error_object(method, reply["error"]);
  }
  // A fault of the call rather than of the reply: its status stays a value for the caller.
  if (http_status < 200 || http_status > 299)
    throw platform::HttpError(platform::HttpFault::kHttpStatus,
                              fmt::format("{}: 节点返回 HTTP {}", method,
                                          show_body ? fmt::format("{}: {}", http_status, excerpt(body))
                                                    : http_status_text(http_status)),
                              {.may_have_reached_peer = true, .status = http_status});
  if (reply.is_discarded()) fail(method, fmt::format("节点的回复不是 JSON: {}", body_text()));
  if (!is_object) fail(method, fmt::format("节点的回复不是 JSON 对象: {}", body_text()));
  return object_result(method, id, reply);
}

Json check_rpc_entry(std::string_view method, std::int64_t id, Json entry) {
  if (!entry.is_object())
    fail(method, fmt::format("批量回复中的一项不是 JSON 对象: {}", excerpt(entry.dump())));
  return object_result(method, id, entry);
}

eth::uint256 quantity_result(std::string_view method, const Json& result) {
  if (result.is_string()) {
    if (auto value = eth::parse_quantity(result.get_ref<const std::string&>())) return *value;
  }
  fail(method, fmt::format("结果不是有效的十六进制数量: {}", excerpt(result.dump())));
}

eth::Hash hash_result(std::string_view method, const Json& result) {
  std::string_view digits = hex_digits_of(method, result, "32 字节哈希");
  eth::Hash hash{};
  if (!eth::decode_hex_digits(digits, hash.bytes))
    fail(method, fmt::format("结果不是 32 字节哈希: {}", excerpt(result.dump())));
  return hash;
}

eth::Bytes data_result(std::string_view method, const Json& result) {
  std::string_view digits = hex_digits_of(method, result, "十六进制数据");
  eth::Bytes bytes(digits.size() / 2);
  if (digits.size() % 2 != 0 || !eth::decode_hex_digits(digits, bytes))
    fail(method, fmt::format("结果不是十六进制数据: {}", excerpt(result.dump())));
  return bytes;
}

std::string excerpt(std::string_view text, std::size_t limit) {
  std::string out;
  for (char c : text.substr(0, limit)) out += (c >= 0x20 && c < 0x7f) ? c : '?';
  if (text.size() > limit) out += "…";
  return out;
}

}  // namespace tarnwick
