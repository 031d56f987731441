#!/usr/bin/env node
// The ethers v6 peer of the bridge case: the same legacy transactions (type 0, gasPrice from
// eth_gasPrice), each waited for until its receipt came, the way a short ethers script does it.
//
// Usage: BENCH_KEY=0x... node ethers_bridge.js <rpc_url> <portal> <count> <amount_wei>
// Prints {"total_ms": t, "count": n} once the last receipt was seen.
'use strict';

const { ethers, now_ms } = require('./common');

const PORTAL_ABI = ['function depositTransaction(address,uint256,uint64,bool,bytes) payable'];

async function main() {
  const [url, portal, count_text, wei_text] = process.argv.slice(2);
  // staticNetwork: no chain-id query before every call; a short polling interval and no cache,
  // so a wait on a local chain is not held up by defaults made for public nodes.
  const provider = new ethers.JsonRpcProvider(url, undefined, { staticNetwork: true, pollingInterval: 100, cacheTimeout: -1 });
  const wallet = new ethers.Wallet(process.env.BENCH_KEY, provider);
  const contract = new ethers.Contract(portal, PORTAL_ABI, wallet);
  const count = Number(count_text);
  const value = BigInt(wei_text);
  await provider.getBlockNumber(); // connection and network set up before the clock starts

  const started = now_ms();
  for (let i = 0; i < count; ++i) {
    const gasPrice = BigInt(await provider.send('eth_gasPrice', []));
    const tx = await contract.depositTransaction(wallet.address, value, 21000, false, '0x', { type: 0, gasPrice, value });
    const receipt = await tx.wait();
    if (!receipt) throw new Error(`no receipt for ${tx.hash}`);
  }
  const total_ms = now_ms() - started;
  provider.destroy();
  process.stdout.write(JSON.stringify({ total_ms, count }) + '\n');
}

main().catch((error) => {
  process.stderr.write(`${error.shortMessage || error.message}\n`);
  process.exit(1);
});
