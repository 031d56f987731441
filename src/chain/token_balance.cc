/*
 * Reads an ERC-20 balance and its precision with two eth_calls built by one helper, and returns
 * them only when both replies decode.
 */
#include "chain/token_balance.h"

#include <fmt/format.h>

#include <stdexcept>
#include <vector>

#include "eth/abi.h"

namespace tarnwick {

TokenBalance read_token_balance(ChainClient& client, const eth::Address& token, const eth::Address& owner) {
  const auto call = [&](const char* signature, const std::vector<eth::AbiValue>& args) {
    CallRequest request;
    request.to = token;
    request.data = eth::encode_call(signature, args);
    return client.call(request);
  };
  // An empty result means the reply did not decode; a balance of zero is a decoded value and
  // passes.
  const auto units = eth::decode_uint256(call("balanceOf(address)", {owner}));
  if (!units) throw std::runtime_error("balanceOf(address) 返回的数据无法解码");
  const auto decimals = eth::decode_uint8(call("decimals()", {}));
  if (!decimals) throw std::runtime_error("decimals() 返回的数据无法解码");
  return {*units, *decimals};
}

}  // namespace tarnwick
