// What an ERC-20 token holds for an account, read with eth_call.
#pragma once

#include "chain/chain_client.h"
#include "eth/bytes.h"
#include "eth/uint256.h"

namespace tarnwick {

/// A token amount in the token's smallest units, and the places its decimals() gives them.
struct TokenBalance {
  eth::uint256 units;
  unsigned decimals = 0;
};

/// balanceOf(owner) and decimals() of `token`. Fails (with the call named) when either call
/// fails or answers what does not decode: a shown amount at a guessed precision could be off by
/// powers of ten.
TokenBalance read_token_balance(ChainClient& client, const eth::Address& token, const eth::Address& owner);

}  // namespace tarnwick
