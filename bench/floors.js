// The floors of the bridge case (floor.c and floor.py) and what they need: a plan of ready-made
// request bodies with transactions signed beforehand, and the relay that plays a distant node.
'use strict';

const fs = require('fs');
const os = require('os');
const path = require('path');
const { ethers, rpc_client, run_command, spawn_helper } = require('./common');

const PORTAL_ABI = ['function depositTransaction(address,uint256,uint64,bool,bytes) payable'];
// The program's own fallback limit for the bridge; the limit changes nothing of the time.
const GAS_LIMIT = 250000n;

/// Writes the plan of `count` bridges of `wei` from `key` on a fresh `chain` (see floor.c)
/// and returns its path. The bodies are the program's, field for field; the transactions are
/// signed here, at the price the node asks now, which on an automining chain of near-empty
/// blocks only falls.
async function write_plan(chain, key, count, wei) {
  const wallet = new ethers.Wallet(key);
  const rpc = rpc_client(chain.url);
  const [nonce_text, price_text, chain_text] = await Promise.all([
    rpc.call('eth_getTransactionCount', [wallet.address, 'pending']), rpc.call('eth_gasPrice'), rpc.call('eth_chainId')]);
  rpc.close();
  const gas_price = BigInt(price_text);
  const chain_id = BigInt(chain_text);
  const to = ethers.getAddress(chain.portal);
  const data = new ethers.Interface(PORTAL_ABI).encodeFunctionData('depositTransaction', [wallet.address, wei, 21000, false, '0x']);
  const body = (id, method, params) => JSON.stringify({ jsonrpc: '2.0', id, method, params });
  const lines = [`count ${count}`];
  for (let i = 0; i < count; ++i) {
    const nonce = Number(nonce_text) + i;
    const raw = await wallet.signTransaction({ type: 0, to, data, value: wei, nonce, gasPrice: gas_price, gasLimit: GAS_LIMIT, chainId: chain_id });
    const call = { from: wallet.address, to, data, value: ethers.toQuantity(wei), gasPrice: ethers.toQuantity(gas_price),
      nonce: ethers.toQuantity(nonce), chainId: ethers.toQuantity(chain_id) };
    lines.push(
      body(1, 'eth_getTransactionCount', [wallet.address, 'pending']),
      body(2, 'eth_gasPrice', []),
      body(3, 'eth_chainId', []),
      body(4, 'eth_estimateGas', [call, 'latest']),
      body(5, 'eth_sendRawTransaction', [raw]),
      ethers.keccak256(raw),
    );
  }
  const plan = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'tarnwick-plan-')), 'plan.txt');
  fs.writeFileSync(plan, lines.join('\n') + '\n');
  return plan;
}

/// Runs a floor (`c` or `python`) against `port` on 127.0.0.1: its own report (total_ms,
/// requests, empty_receipts, connections), start-up and reading the plan left out.
async function run_floor(env, kind, port, plan) {
  const [command, args] = kind === 'c' ? [env.floor_c, []] : ['python3', [path.join(__dirname, 'floor.py')]];
  return JSON.parse(await run_command(command, [...args, '127.0.0.1', String(port), plan]));
}

/// The relay (relay.js) in front of `upstream_port`: { port, stop, counts() }, where counts()
/// reads its log: { connections, requests, by_method }.
async function start_relay(upstream_port, delay_ms) {
  const log = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'tarnwick-relay-')), 'relay.log');
  const helper = spawn_helper(process.execPath, [path.join(__dirname, 'relay.js'), String(upstream_port), String(delay_ms), log],
    { stdio: ['ignore', 'pipe', 'inherit'] });
  const port = await new Promise((resolve, reject) => {
    let text = '';
    helper.child.stdout.on('data', (chunk) => {
      text += chunk;
      const match = text.match(/^PORT (\d+)$/m);
      if (match) resolve(Number(match[1]));
    });
    helper.exited.then(() => reject(new Error('the relay ended before listening')));
  });
  const counts = () => {
    const lines = fs.readFileSync(log, 'utf8').split('\n').filter(Boolean);
    const by_method = {};
    let requests = 0;
    for (const line of lines) {
      const [kind, , method] = line.split(' ');
      if (kind !== 'request') continue;
      ++requests;
      by_method[method] = (by_method[method] || 0) + 1;
    }
    return {
      connections: lines.filter((line) => line.startsWith('open ')).length,
      messages: lines.filter((line) => line.startsWith('message ')).length,
      requests,
      by_method,
    };
  };
  return { port, url: `http://127.0.0.1:${port}`, stop: helper.stop, counts };
}

module.exports = { write_plan, run_floor, start_relay };
