#include "console/platform_text.h"

#include <cerrno>
#include <cstring>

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
    default:
      return "使用";
  }
}

}  // namespace

std::string program_text(const platform::HttpError& error) {
  const std::string& detail = error.detail();
  switch (error.fault()) {
    case HttpFault::kLostAfterSending:
      if (error.facts().stale_connection) return "连接在应答前关闭，请求可能已送达，未重发 (" + detail + ")";
      return error.what();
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
    // libcurl's own text and where the call went say these best; an answer's status failure
    // is worded by whoever judged the status.
    case HttpFault::kCouldNotResolve:
    case HttpFault::kCouldNotConnect:
    case HttpFault::kTimedOutBeforeSending:
    case HttpFault::kLostBeforeSending:
    case HttpFault::kTimedOutAfterSending:
    case HttpFault::kTls:
    case HttpFault::kProxyRefused:
    case HttpFault::kOther:
    case HttpFault::kHttpStatus:
      return error.what();
  }
  return error.what();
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
      break;
  }
  return "读取输入失败";
}

}  // namespace tarnwick
