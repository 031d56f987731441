// The parts of a run that its wallets share: which endpoint each chain uses and the chain id it
// first answered, the transactions sent and not yet mined, the last nonces, a dry run's tally;
// each keeps what every wallet told it, from one thread or several.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "chain/chain_run.h"
#include "net/endpoints.h"

namespace tarnwick {
namespace {

eth::Hash hash_of(std::uint8_t byte) {
  eth::Hash hash;
  hash.bytes.fill(byte);
  return hash;
}

eth::Address address_of(std::uint8_t byte) {
  eth::Address address;
  address.bytes.fill(byte);
  return address;
}

TEST(EndpointBook, AChainMovesOnOnceForEveryWalletAndKeepsItsFirstChainId) {
  EndpointBook book;
  EXPECT_EQ(book.in_use("sepolia"), 0u);
  EXPECT_EQ(book.move_on("sepolia", 0, 3), 1u);
  // A wallet that still used endpoint 0 finds the chain moved on already: it follows, and the
  // chain does not skip endpoint 1.
  EXPECT_EQ(book.move_on("sepolia", 0, 3), 1u);
  EXPECT_EQ(book.move_on("sepolia", 1, 3), 2u);
  EXPECT_EQ(book.move_on("sepolia", 2, 3), 0u);  // after the last, the first again
  EXPECT_EQ(book.in_use("sova"), 0u);

  EXPECT_EQ(book.chain_id("sova"), std::nullopt);
  book.note_chain_id("sova", 7);
  book.note_chain_id("sova", 1);
  EXPECT_EQ(book.chain_id("sova"), std::optional<std::uint64_t>(7));
  EXPECT_EQ(book.chain_id("sepolia"), std::nullopt);
}

TEST(SentTransactions, AreKnownByChainHashAndEndpointUntilSettled) {
  SentTransactions sent;
  sent.add("sova", hash_of(1), "http://a");
  EXPECT_TRUE(sent.sent_to("sova", hash_of(1), "http://a"));
  // Another endpoint of the chain may never have had the bytes; another chain is another.
  EXPECT_FALSE(sent.sent_to("sova", hash_of(1), "http://b"));
  EXPECT_FALSE(sent.sent_to("sepolia", hash_of(1), "http://a"));
  EXPECT_FALSE(sent.sent_to("sova", hash_of(2), "http://a"));
  sent.add("sova", hash_of(1), "http://b");
  EXPECT_TRUE(sent.sent_to("sova", hash_of(1), "http://b"));
  sent.settle("sova", hash_of(1));
  EXPECT_FALSE(sent.sent_to("sova", hash_of(1), "http://a"));
  EXPECT_FALSE(sent.sent_to("sova", hash_of(1), "http://b"));
}

TEST(NonceBook, KeepsTheLastNonceOfEachWalletOnEachChain) {
  NonceBook nonces;
  nonces.note("sova", address_of(1), 4);
  nonces.note("sova", address_of(1), 5);
  nonces.note("sepolia", address_of(1), 9);
  EXPECT_EQ(nonces.last("sova", address_of(1)), std::optional<eth::uint256>(5));
  EXPECT_EQ(nonces.last("sepolia", address_of(1)), std::optional<eth::uint256>(9));
  EXPECT_EQ(nonces.last("sova", address_of(2)), std::nullopt);
}

// Two wallets worked by two threads tell the shared parts of every transaction; nothing they
// told is lost.
TEST(ChainRun, TwoThreadsTellingTheSharedPartsAtOnceLoseNothing) {
  ChainRun run(/*dry_run=*/true);
  constexpr int kEach = 2000;
  const auto wallet = [&](std::uint8_t who) {
    for (int i = 0; i < kEach; ++i) {
      run.dry_run()->add(1, 10);
      eth::Hash hash = hash_of(who);
      hash.bytes[0] = static_cast<std::uint8_t>(i);
      hash.bytes[1] = static_cast<std::uint8_t>(i >> 8);
      run.sent.add("sova", hash, "http://a");
      run.nonces.note("sova", address_of(who), i);
    }
  };
  std::thread first(wallet, 1);
  std::thread second(wallet, 2);
  first.join();
  second.join();
  const DryRun total = run.dry_run()->total();
  EXPECT_EQ(total.transactions, 2 * kEach);
  EXPECT_EQ(total.value_wei, eth::uint256(2 * kEach));
  EXPECT_EQ(total.fee_wei, boost::multiprecision::uint512_t(20 * kEach));
  for (std::uint8_t who : {1, 2}) {
    EXPECT_EQ(run.nonces.last("sova", address_of(who)), std::optional<eth::uint256>(kEach - 1));
    for (int i = 0; i < kEach; ++i) {
      eth::Hash hash = hash_of(who);
      hash.bytes[0] = static_cast<std::uint8_t>(i);
      hash.bytes[1] = static_cast<std::uint8_t>(i >> 8);
      ASSERT_TRUE(run.sent.sent_to("sova", hash, "http://a")) << int{who} << " " << i;
    }
  }
  EXPECT_EQ(ChainRun().dry_run(), nullptr);  // a run that sends has no tally
}

}  // namespace
}  // namespace tarnwick
