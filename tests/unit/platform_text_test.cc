#include "console/platform_text.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

namespace tarnwick {
namespace {

using platform::FileError;
using platform::FileFault;
using platform::HttpError;
using platform::HttpFault;

TEST(PlatformText, EachFaultGetsTheProgramsLineAndPlatformSaysItInEnglish) {
  struct TestCase {
    std::string program;
    std::string english;
  };
  const std::string enoent = std::strerror(ENOENT);
  const TestCase cases[] = {
      {program_text(HttpError(HttpFault::kInitFailed, "libcurl initialisation failed: Out of memory",
                              {.detail = "Out of memory"})),
       "libcurl 初始化失败: Out of memory"},
      {program_text(HttpError(HttpFault::kNoHandles, "no handles")), "libcurl 初始化失败: 无法创建句柄"},
      {program_text(HttpError(HttpFault::kMovedFrom, "moved")), "HTTP 客户端不可用（已移走）"},
      {program_text(HttpError(HttpFault::kNoTimeLimit, "limit", {.detail = "-3"})),
       "请求时间限制为 -3 秒，未发送"},
      {program_text(HttpError(HttpFault::kTooLarge, "large", {.detail = "1024"})),
       "响应过大（超过 1024 字节）"},
      {program_text(HttpError(HttpFault::kBadHeader, "header", {.detail = "X-A"})), "请求头无效: X-A"},
      {program_text(
           HttpError(HttpFault::kLostAfterSending, "closed",
                     {.may_have_reached_peer = true, .stale_connection = true, .detail = "127.0.0.1:9"})),
       "连接在应答前关闭，请求可能已送达，未重发 (127.0.0.1:9)"},
      {program_text(FileError(FileFault::kTooLarge, "wallets.json", 0, 16)),
       "wallets.json: 文件过大 (超过 16 MiB)"},
      // Bytes are counted from 1 for the operator: the offset 17 is the 18th byte.
      {program_text(FileError(FileFault::kNotUtf8, "accounts.txt", 0, 17)),
       "accounts.txt: 不是有效的 UTF-8（第 18 字节）"},
      {program_text(FileError(FileFault::kNotRegular, "pw")), "pw: 不是普通文件"},
      {file_reason(FileError(FileFault::kNotUtf8, "keys/blob.bin", 0, 0)), "不是有效的 UTF-8（第 1 字节）"},
      {file_reason(FileError(FileFault::kRead, "keys/a.json", EACCES)), "读取失败: 没有权限"},
      {file_reason(FileError(FileFault::kOpen, "keys/a.json", ENOENT)), "打开失败: 不存在"},
      {program_text(FileError(FileFault::kLockTimeout, "/w", 0, 30)),
       "等待 /w 的锁超时 (30 秒)：另一个进程正在保存"},
      {program_text(FileError(FileFault::kCreateTemp, ".w.XXXXXX", ENOENT)),
       "创建临时文件 .w.XXXXXX 失败: " + enoent},
      {program_text(FileError(FileFault::kSyncFolder, "/d", ENOENT)), "同步目录 /d 失败: " + enoent},
      {program_text(FileError(FileFault::kLock, "/d", ENOENT)), "锁定 /d 失败: " + enoent},
      {program_text(platform::InputError(platform::InputFault::kEnded)), "输入已结束 (EOF)"},
      {program_text(platform::InputError(platform::InputFault::kReadFailed)), "读取输入失败"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.program, c.english);

  // What platform/ itself says stays English (ASCII here), so it never speaks for the program.
  for (const std::string& what : {std::string(platform::HttpError(platform::HttpFault::kOther, "x").what()),
                                  std::string(FileError(FileFault::kNotUtf8, "a", 0, 1).what()),
                                  std::string(FileError(FileFault::kReplace, "a", ENOENT).what()),
                                  std::string(platform::InputError(platform::InputFault::kEnded).what())}) {
    for (char c : what) EXPECT_GE(static_cast<unsigned char>(c), 0x20) << what;
    for (char c : what) EXPECT_LT(static_cast<unsigned char>(c), 0x80) << what;
  }
}

// A transfer's fate in the program's words, from its kind and facts alone: never libcurl's text
// (the English below is there to show it is not used), which only a kind without words of the
// program's own shows. Where the call went is the target's and the proxy's "host:port".
TEST(PlatformText, EachTransferFateIsToldFromItsKindAndFacts) {
  using platform::HttpFaultFacts;
  using platform::TlsProblem;
  struct TestCase {
    HttpFault fault;
    HttpFaultFacts facts;
    std::string line;
  };
  const std::string proxy = "127.0.0.1:8888";
  const TestCase cases[] = {
      {HttpFault::kCouldNotResolve, {.detail = "rpc.example:443"}, "无法解析主机名 rpc.example"},
      {HttpFault::kCouldNotResolve,
       {.detail = "rpc.example:443", .proxy = "proxy.example:3128", .at_proxy = true},
       "无法解析代理的主机名 proxy.example"},
      // A SOCKS proxy that leaves the name to this side: the target's name failed.
      {HttpFault::kCouldNotResolve,
       {.detail = "rpc.example:443", .proxy = proxy},
       "无法解析主机名 rpc.example"},
      {HttpFault::kCouldNotConnect, {.detail = "127.0.0.1:9"}, "无法连接 127.0.0.1:9"},
      {HttpFault::kCouldNotConnect, {.detail = "[::1]:8545"}, "无法连接 [::1]:8545"},
      {HttpFault::kCouldNotConnect,
       {.detail = "127.0.0.1:9", .proxy = proxy, .at_proxy = true},
       "无法连接代理 127.0.0.1:8888"},
      {HttpFault::kCouldNotConnect,
       {.detail = "127.0.0.1:9", .proxy = "", .at_proxy = true},
       "无法连接代理（地址无法识别）"},
      {HttpFault::kTimedOutBeforeSending, {.detail = "127.0.0.1:9"}, "连接 127.0.0.1:9 超时（请求未发出）"},
      {HttpFault::kTimedOutBeforeSending,
       {.detail = "rpc.example:443", .proxy = proxy},
       "连接 rpc.example:443 超时（经代理 127.0.0.1:8888，请求未发出）"},
      {HttpFault::kTimedOutAfterSending,
       {.may_have_reached_peer = true, .detail = "127.0.0.1:9"},
       "等待 127.0.0.1:9 应答超时（请求可能已送达）"},
      {HttpFault::kLostBeforeSending, {.detail = "h:1"}, "与 h:1 的连接中断（请求未发出）"},
      {HttpFault::kLostAfterSending,
       {.may_have_reached_peer = true, .detail = "h:1"},
       "与 h:1 的连接在应答完成前中断（请求可能已送达）"},
      {HttpFault::kLostAfterSending,
       {.may_have_reached_peer = true, .detail = "h:1", .proxy = proxy},
       "与 h:1 的连接在应答完成前中断（经代理 127.0.0.1:8888，请求可能已送达）"},
      // The words follow whether the request may have reached the peer, not the kind's name.
      {HttpFault::kLostAfterSending, {.detail = "h:1"}, "与 h:1 的连接中断（请求未发出）"},
      {HttpFault::kTls,
       {.detail = "h:443", .tls = TlsProblem::kUntrustedIssuer},
       "h:443 的证书未通过验证：签发者不是受信任的 CA"},
      {HttpFault::kTls,
       {.detail = "h:443", .tls = TlsProblem::kSelfSigned},
       "h:443 的证书未通过验证：自签名证书"},
      {HttpFault::kTls,
       {.detail = "h:443", .tls = TlsProblem::kSelfSignedInChain},
       "h:443 的证书未通过验证：证书链中有不受信任的自签名证书"},
      {HttpFault::kTls,
       {.detail = "h:443", .tls = TlsProblem::kIncompleteChain},
       "h:443 的证书未通过验证：证书链不完整"},
      {HttpFault::kTls,
       {.detail = "h:443", .tls = TlsProblem::kExpired},
       "h:443 的证书未通过验证：证书已过期"},
      {HttpFault::kTls,
       {.detail = "h:443", .tls = TlsProblem::kNotYetValid},
       "h:443 的证书未通过验证：证书尚未生效"},
      {HttpFault::kTls,
       {.detail = "h:443", .tls = TlsProblem::kRevoked},
       "h:443 的证书未通过验证：证书已被吊销"},
      {HttpFault::kTls,
       {.detail = "h:443", .tls = TlsProblem::kNameMismatch},
       "h:443 的证书未通过验证：证书与主机名不符"},
      {HttpFault::kTls, {.detail = "h:443", .tls = TlsProblem::kOtherVerdict}, "h:443 的证书未通过验证"},
      {HttpFault::kTls, {.detail = "h:443", .tls = TlsProblem::kHandshake}, "与 h:443 的 TLS 握手失败"},
      {HttpFault::kTls, {.detail = "h:443", .tls = TlsProblem::kCaCertificates}, "无法载入 CA 证书"},
      {HttpFault::kTls, {.detail = "h:443", .tls = TlsProblem::kOther}, "与 h:443 的 TLS 连接失败"},
      {HttpFault::kTls,
       {.detail = "h:443", .proxy = proxy, .tls = TlsProblem::kUntrustedIssuer},
       "h:443 的证书未通过验证：签发者不是受信任的 CA（经代理 127.0.0.1:8888）"},
      {HttpFault::kTls,
       {.detail = "h:443", .proxy = proxy, .at_proxy = true, .tls = TlsProblem::kSelfSigned},
       "代理 127.0.0.1:8888 的证书未通过验证：自签名证书"},
      {HttpFault::kTls,
       {.detail = "h:443", .proxy = proxy, .at_proxy = true, .tls = TlsProblem::kHandshake},
       "与代理 127.0.0.1:8888 的 TLS 握手失败"},
      {HttpFault::kProxyRefused,
       {.status = 407, .proxy_auth = true, .detail = "h:443", .proxy = proxy},
       "代理 127.0.0.1:8888 身份验证失败（HTTP 407）"},
      {HttpFault::kProxyRefused,
       {.proxy_auth = true, .detail = "h:443", .proxy = proxy},
       "代理 127.0.0.1:8888 身份验证失败（SOCKS）"},
      {HttpFault::kProxyRefused,
       {.status = 403, .detail = "h:443", .proxy = proxy},
       "代理 127.0.0.1:8888 未能建立到 h:443 的隧道（HTTP 403）"},
      {HttpFault::kProxyRefused,
       {.detail = "h:443", .proxy = proxy},
       "代理 127.0.0.1:8888 未能连接 h:443（SOCKS）"},
      // No kind of its own: libcurl's text is all there is, so the line carries it.
      {HttpFault::kOther,
       {.detail = "h:1", .library_text = "Unsupported protocol"},
       "请求 h:1 失败（libcurl: Unsupported protocol）"},
      {HttpFault::kOther,
       {.may_have_reached_peer = true, .detail = "h:1", .proxy = proxy, .library_text = "Weird server reply"},
       "请求 h:1 失败（经代理 127.0.0.1:8888，请求可能已送达，libcurl: Weird server reply）"},
      {HttpFault::kOther,
       {.library_text = "URL using bad/illegal format or missing URL"},
       "请求失败（libcurl: URL using bad/illegal format or missing URL）"},
  };
  for (const TestCase& c : cases) {
    HttpFaultFacts facts = c.facts;
    if (c.fault != HttpFault::kOther) facts.library_text = "Couldn't connect to server";
    EXPECT_EQ(program_text(HttpError(c.fault, "Couldn't connect to server (h:1)", facts)), c.line);
  }
}

// Rewording keeps the type and the facts, so callers above still tell a file from the network
// and decide on what happened rather than on the words.
TEST(PlatformText, WithProgramTextRewordsPlatformFaultsAndKeepsTheirTypeAndFacts) {
  EXPECT_EQ(with_program_text([] { return 7; }), 7);
  try {
    with_program_text([] {
      throw HttpError(HttpFault::kTooLarge, "response larger than 5 bytes",
                      {.may_have_reached_peer = true, .detail = "5"});
    });
    ADD_FAILURE() << "no throw";
  } catch (const HttpError& e) {
    EXPECT_EQ(std::string(e.what()), "响应过大（超过 5 字节）");
    EXPECT_EQ(e.fault(), HttpFault::kTooLarge);
    EXPECT_TRUE(e.may_have_reached_peer());
    EXPECT_EQ(e.detail(), "5");
  }
  try {
    with_program_text([] { throw FileError(FileFault::kTooLarge, "f", 0, 16); });
    ADD_FAILURE() << "no throw";
  } catch (const FileError& e) {
    EXPECT_EQ(std::string(e.what()), "f: 文件过大 (超过 16 MiB)");
    EXPECT_EQ(e.fault(), FileFault::kTooLarge);
    EXPECT_EQ(e.path(), "f");
    EXPECT_EQ(e.number(), 16u);
  }
  try {
    with_program_text([]() -> int { throw platform::InputError(platform::InputFault::kEnded); });
    ADD_FAILURE() << "no throw";
  } catch (const platform::InputError& e) {
    EXPECT_EQ(std::string(e.what()), "输入已结束 (EOF)");
    EXPECT_EQ(e.fault(), platform::InputFault::kEnded);
  }
  EXPECT_THROW(with_program_text([] { throw std::invalid_argument("其他"); }), std::invalid_argument);
}

}  // namespace
}  // namespace tarnwick
