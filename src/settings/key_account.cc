/*
 * Derives accounts from private keys and rewords the library's faults for the operator. account_of
 * throws when derivation fails, and address_of builds on it but answers nullopt instead.
 */
#include "settings/key_account.h"

#include <fmt/format.h>

#include <stdexcept>

namespace tarnwick {

std::string account_fault_text(const eth::Error& fault) {
  switch (fault.fault()) {
    case eth::Fault::kKeyFormat:
      return "私钥格式无效（需要 64 位十六进制）";
    case eth::Fault::kKeyRange:
      return "私钥无效（超出 secp256k1 范围）";
    case eth::Fault::kNoRandomness:
      return "无法取得安全随机数";
    case eth::Fault::kNoContext:
      return "无法创建 secp256k1 上下文";
    case eth::Fault::kContextSeed:
      return "无法初始化 secp256k1 上下文";
    // Named without a default branch, so a compiler can point out a fault added later that has no
    // text here.
    case eth::Fault::kLibrary:
      break;
  }
  // A defect rather than anything the operator can mend: the developer's text says most.
  return fault.what();
}

eth::Account account_of(const PrivateKey& key) {
  // A fault already known for the key is thrown in its own words, before its text is used.
  if (std::string fault = key.fault(); !fault.empty()) throw std::runtime_error(fault);
  try {
    return eth::account_from_key(key.text());
  } catch (const eth::Error& e) {
    throw std::runtime_error(fmt::format("无法从私钥导出地址（{}）: {}", key.source, account_fault_text(e)));
  }
}

std::optional<eth::Address> address_of(const PrivateKey& key) {
  // A stated address is returned as it is, with no derivation.
  if (key.stated_address()) return key.stated_address();
  try {
    return account_of(key).address;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

eth::Account new_account() {
  try {
    return eth::fresh_account();
  } catch (const eth::Error& e) {
    throw std::runtime_error(account_fault_text(e));
  }
}

}  // namespace tarnwick
