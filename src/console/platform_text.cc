/*
 * Turns the faults that platform/ reports into the lines the operator reads. For an HTTP error,
 * program_text first words the faults that need no account of the route, then asks fate_text,
 * which builds its line from the fault's kind, the target, the proxy and whether the request may
 * have gone out; what neither words falls back to the error's own what(). File errors pair a word
 * for the failed step with the system's reason. No state is kept here, but wording an HTTP error
 * may leave a log note for the calling thread, so that thread should also write the line.
 */
#include "console/platform_text.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <vector>

#include "console/logger.h"

namespace tarnwick {
namespace {

using platform::FileFault;
using platform::HttpFault;

const char* step_text(FileFault fault) {
  switch (fault) {
    case FileFault::kOpen:
      return "打开";
    case FileFault::kRead:
      return "读取";
    case FileFault::kOpenFolder:
      return "打开目录";
    case FileFault::kInspect:
      return "查看";
    case FileFault::kReadLink:
      return "读取符号链接";
    case FileFault::kResolveLinks:
      return "解析符号链接";
    case FileFault::kCreateTemp:
      return "创建临时文件";
    case FileFault::kTempName:
      return "生成临时文件名";
    case FileFault::kNameTemp:
      return "命名临时文件";
    case FileFault::kSetMode:
      return "设置权限";
    case FileFault::kWrite:
      return "写入";
    case FileFault::kSync:
      return "同步";
    case FileFault::kSyncFolder:
      return "同步目录";
    case FileFault::kClose:
      return "关闭";
    case FileFault::kReplace:
      return "替换";
    case FileFault::kLock:
      return "锁定";
    // Callers put "失败" after this word, so a fault without a step of its own still reads as a
    // sentence.
    default:
      return "使用";
  }
}

// "host:port" without its port, for a name that did not resolve.
std::string host_of(const std::string& endpoint) {
  const std::size_t colon = endpoint.rfind(':');
  // The last colon is the port's, so "[::1]:443" gives "[::1]"; an endpoint ending in ']' has no
  // port, and its last colon belongs to the address.
  if (colon == std::string::npos || endpoint.ends_with(']')) return endpoint;
  return endpoint.substr(0, colon);
}

// The proxy a call went through, as the line names it.
std::string proxy_name(const platform::HttpFaultFacts& facts) {
  // An absent proxy and an empty one read alike here, so a caller that must know whether there was
  // a proxy tests facts.proxy itself.
  const std::string endpoint = facts.proxy.value_or("");
  return endpoint.empty() ? "代理（地址无法识别）" : "代理 " + endpoint;
}

// The facts behind a line, in one bracket at its end: "（经代理 h:p，请求未发出）".
std::string bracket(std::initializer_list<std::string> notes) {
  std::vector<std::string> given;
  // Callers pass facts that may be empty without testing them: {"", "请求未发出"} gives "（请求未发出）", and
  // nothing but empty notes gives no bracket at all.
  for (const std::string& note : notes)
    if (!note.empty()) given.push_back(note);
  return given.empty() ? "" : fmt::format("（{}）", fmt::join(given, "，"));
}

// What was wrong with the certificate, in the words a browser's warning uses.
const char* certificate_text(platform::TlsProblem problem) {
  using platform::TlsProblem;
  switch (problem) {
    case TlsProblem::kUntrustedIssuer:
      return "签发者不是受信任的 CA";
    case TlsProblem::kSelfSigned:
      return "自签名证书";
    case TlsProblem::kSelfSignedInChain:
      return "证书链中有不受信任的自签名证书";
    case TlsProblem::kIncompleteChain:
      return "证书链不完整";
    case TlsProblem::kExpired:
      return "证书已过期";
    case TlsProblem::kNotYetValid:
      return "证书尚未生效";
    case TlsProblem::kRevoked:
      return "证书已被吊销";
    case TlsProblem::kNameMismatch:
      return "证书与主机名不符";
    default:
      // Null means the problem is no named certificate verdict; tls_text tests for it before
      // joining the result to a string.
      return nullptr;
  }
}

// A TLS fault met at `peer` ("h:p", or "代理 h:p"); `with_peer` is "与 " and the peer as the
// line writes them together.
std::string tls_text(platform::TlsProblem problem, const std::string& peer, const std::string& with_peer) {
  using platform::TlsProblem;
  if (const char* verdict = certificate_text(problem)) return peer + " 的证书未通过验证：" + verdict;
  switch (problem) {
    case TlsProblem::kOtherVerdict:
      return peer + " 的证书未通过验证";
    case TlsProblem::kHandshake:
      return with_peer + " 的 TLS 握手失败";
    case TlsProblem::kCaCertificates:
      return "无法载入 CA 证书";
    default:
      return with_peer + " 的 TLS 连接失败";
  }
}

// A fate's line, and whether libcurl's own text is already in it; program_text reads the flag so
// as not to log that text a second time.
struct FateText {
  std::string text;
  bool shows_library_text = false;
};

// A transfer's fate in the program's words, from its kind and facts; nothing for a fault
// that is no transfer's fate. Where the call went is shown as libcurl's message showed it
// ("host:port" of the target and of the proxy), never more of a URL.
std::optional<FateText> fate_text(const platform::HttpError& error) {
  const platform::HttpFaultFacts& facts = error.facts();
  const std::string& target = facts.detail;
  const std::string proxy = proxy_name(facts);
  const std::string via = facts.proxy ? "经" + proxy : "";
  // Requires a proxy to be present, which is what makes it valid to dereference facts.proxy in the
  // branches below.
  const bool at_proxy = facts.at_proxy && facts.proxy;
  const bool reached = error.may_have_reached_peer();
  const std::string sent = reached ? "请求可能已送达" : "请求未发出";
  switch (error.fault()) {
    case HttpFault::kCouldNotResolve:
      if (!at_proxy) return FateText{"无法解析主机名 " + host_of(target)};
      // The proxy is present but its address is empty, so the line leaves the name out.
      if (facts.proxy->empty()) return FateText{"无法解析代理的主机名"};
      return FateText{"无法解析代理的主机名 " + host_of(*facts.proxy)};
    case HttpFault::kCouldNotConnect:
      if (at_proxy) return FateText{"无法连接" + proxy};
      return FateText{"无法连接 " + target + bracket({via})};
    // Both kinds share one branch because `reached` picks the words. Unsent to h:443 through
    // p:8080, it reads "连接 h:443 超时（经代理 p:8080，请求未发出）".
    case HttpFault::kTimedOutBeforeSending:
    case HttpFault::kTimedOutAfterSending:
      return FateText{(reached ? "等待 " + target + " 应答超时" : "连接 " + target + " 超时") +
                      bracket({via, sent})};
    case HttpFault::kLostBeforeSending:
    case HttpFault::kLostAfterSending:
      return FateText{
          (reached ? "与 " + target + " 的连接在应答完成前中断" : "与 " + target + " 的连接中断") +
          bracket({via, sent})};
    case HttpFault::kTls:
      // At the proxy, the peer is the proxy itself, so no "经代理" bracket follows; it would name the
      // same proxy twice.
      if (at_proxy) return FateText{tls_text(facts.tls, proxy, "与" + proxy)};
      return FateText{tls_text(facts.tls, target, "与 " + target) + bracket({via})};
    case HttpFault::kProxyRefused: {
      // A positive status means the proxy answered in HTTP; without one the refusal is worded as
      // SOCKS. Failed authentication is tested first because it can come with either.
      const std::string answer = facts.status > 0 ? "HTTP " + std::to_string(facts.status) : "SOCKS";
      if (facts.proxy_auth) return FateText{proxy + " 身份验证失败（" + answer + "）"};
      if (facts.status > 0) return FateText{proxy + " 未能建立到 " + target + " 的隧道（" + answer + "）"};
      return FateText{proxy + " 未能连接 " + target + "（" + answer + "）"};
    }
    case HttpFault::kOther:
      // The program has no words of its own for these: libcurl's are all the operator gets.
      return FateText{(target.empty() ? "请求失败" : "请求 " + target + " 失败") +
                          bracket({via, reached ? sent : "", "libcurl: " + facts.library_text}),
                      true};
    default:
      // Tells program_text to fall back to the error's own text.
      return std::nullopt;
  }
}

}  // namespace

std::string program_text(const platform::HttpError& error) {
  const std::string& detail = error.detail();
  switch (error.fault()) {
    case HttpFault::kLostAfterSending:
      // Only a stale connection gets this line; any other loss after sending leaves the switch and
      // is worded by fate_text.
      if (error.facts().stale_connection) return "连接在应答前关闭，请求可能已送达，未重发 (" + detail + ")";
      break;
    case HttpFault::kTooLarge:
      return "响应过大（超过 " + detail + " 字节）";
    case HttpFault::kInitFailed:
      return "libcurl 初始化失败: " + detail;
    case HttpFault::kNoHandles:
      return "libcurl 初始化失败: 无法创建句柄";
    case HttpFault::kMovedFrom:
      return "HTTP 客户端不可用（已移走）";
    case HttpFault::kNoTimeLimit:
      return "请求时间限制为 " + detail + " 秒，未发送";
    case HttpFault::kBadHeader:
      return "请求头无效: " + detail;
    // An answer's status failure is worded by whoever judged the status.
    case HttpFault::kHttpStatus:
      return error.what();
    default:
      break;
  }
  std::optional<FateText> fate = fate_text(error);
  // Reached by a fault that neither switch has words for, so a new kind still shows some text.
  if (!fate) return error.what();
  // libcurl's own words stay in the log, behind each line that shows these.
  if (!fate->shows_library_text && !error.facts().library_text.empty())
    add_log_note(fate->text, "libcurl: " + error.facts().library_text);
  return std::move(fate->text);
}

bool turns_on_ca_certificates(const platform::HttpError& error) {
  using platform::TlsProblem;
  if (error.fault() != HttpFault::kTls) return false;
  switch (error.facts().tls) {
    case TlsProblem::kUntrustedIssuer:
    case TlsProblem::kSelfSigned:
    case TlsProblem::kSelfSignedInChain:
    case TlsProblem::kIncompleteChain:
    case TlsProblem::kOtherVerdict:
    case TlsProblem::kCaCertificates:
      return true;
    // Expired, revoked or misnamed certificates and failed handshakes end here: other CA
    // certificates would not change them.
    default:
      return false;
  }
}

std::string errno_text(int error) {
  switch (error) {
    case ENOENT:
      return "不存在";
    case EACCES:
    case EPERM:
      return "没有权限";
    case EISDIR:
      return "是目录";
    case ENOTDIR:
      return "路径中有一段不是目录";
    case ELOOP:
      return "符号链接过多";
    case EIO:
      return "输入输出错误";
    default:
      return std::strerror(error);
  }
}

std::string file_reason(const platform::FileError& error) {
  switch (error.fault()) {
    case FileFault::kTooLarge:
      return "文件过大 (超过 " + std::to_string(error.number()) + " MiB)";
    case FileFault::kNotUtf8:
      // The offset counts from zero and the line from one, so 0 shows as "第 1 字节".
      return "不是有效的 UTF-8（第 " + std::to_string(error.number() + 1) + " 字节）";
    case FileFault::kNotRegular:
      return "不是普通文件";
    default:
      return std::string(step_text(error.fault())) + "失败: " + errno_text(error.error());
  }
}

std::string program_text(const platform::FileError& error) {
  const std::string& path = error.path();
  switch (error.fault()) {
    // These three faults concern the file itself rather than a failed system call, so file_reason
    // words them without an errno and only the path is added.
    case FileFault::kTooLarge:
    case FileFault::kNotUtf8:
    case FileFault::kNotRegular:
      return path + ": " + file_reason(error);
    case FileFault::kLockTimeout:
      return "等待 " + path + " 的锁超时 (" + std::to_string(error.number()) + " 秒)：另一个进程正在保存";
    default:
      return std::string(step_text(error.fault())) + " " + path + " 失败: " + std::strerror(error.error());
  }
}

std::string program_text(const platform::InputError& error) {
  switch (error.fault()) {
    case platform::InputFault::kEnded:
      return "输入已结束 (EOF)";
    case platform::InputFault::kNoTerminal:
      return "没有可用的终端";
    case platform::InputFault::kReadFailed:
      // Leaves the switch for the general line below, which also serves a value outside the listed
      // kinds, so every path returns a text.
      break;
  }
  return "读取输入失败";
}

}  // namespace tarnwick
