#!/usr/bin/env node
// The floor of the bridge case: per transaction exactly the JSON-RPC requests the program sends
// (eth_getTransactionCount pending, eth_gasPrice, eth_chainId, eth_estimateGas,
// eth_sendRawTransaction, then eth_getTransactionReceipt until found), over one kept-alive
// connection, signed locally. Nothing else: no start-up, no output per transaction.
//
// Usage: BENCH_KEY=0x... node floor_bridge.js <rpc_url> <portal> <count> <amount_wei>
// Prints {"total_ms": t, "count": n, "empty_receipts": k} once the last receipt was seen; k
// counts the receipt queries that found nothing yet.
'use strict';

const { ethers, now_ms, rpc_client } = require('./common');

const PORTAL_ABI = ['function depositTransaction(address,uint256,uint64,bool,bytes) payable'];

async function main() {
  const [url, portal, count_text, wei_text] = process.argv.slice(2);
  const wallet = new ethers.Wallet(process.env.BENCH_KEY); // no provider: signing stays offline
  const portal_interface = new ethers.Interface(PORTAL_ABI);
  const rpc = rpc_client(url);
  const count = Number(count_text);
  const value = BigInt(wei_text);
  await rpc.call('eth_blockNumber'); // opens the one connection before the clock starts

  let empty_receipts = 0;
  const started = now_ms();
  for (let i = 0; i < count; ++i) {
    const data = portal_interface.encodeFunctionData('depositTransaction', [wallet.address, value, 21000, false, '0x']);
    const nonce = await rpc.call('eth_getTransactionCount', [wallet.address, 'pending']);
    const gas_price = await rpc.call('eth_gasPrice');
    const chain_id = await rpc.call('eth_chainId');
    const call = { from: wallet.address, to: portal, data, value: ethers.toQuantity(value), gasPrice: gas_price, nonce, chainId: chain_id };
    const gas = await rpc.call('eth_estimateGas', [call, 'latest']);
    const raw = await wallet.signTransaction({
      type: 0, to: portal, data, value, nonce: Number(nonce), gasPrice: BigInt(gas_price), gasLimit: BigInt(gas), chainId: BigInt(chain_id),
    });
    const hash = await rpc.call('eth_sendRawTransaction', [raw]);
    // Asked again at once while the node has not sealed the block yet.
    while ((await rpc.call('eth_getTransactionReceipt', [hash])) === null) ++empty_receipts;
  }
  const total_ms = now_ms() - started;
  rpc.close();
  process.stdout.write(JSON.stringify({ total_ms, count, empty_receipts }) + '\n');
}

main().catch((error) => {
  process.stderr.write(`${error.message}\n`);
  process.exit(1);
});
