// What the bench cases share: the dev keys, clocks, statistics, JSON-RPC over one kept-alive
// connection, the program's working folder and settings, and running a command.
'use strict';

const child_process = require('child_process');
const fs = require('fs');
const http = require('http');
const os = require('os');
const path = require('path');

// ethers comes from the devnet's pinned packages.
const { ethers } = require(require.resolve('ethers', { paths: [path.join(__dirname, '..', 'devnet')] }));

/// Anvil's dev keys of the mnemonic "test test ... junk": public knowledge, test use only.
/// The first one deploys the contracts.
const DEV_KEYS = [
  '0xac0974bec39a17e36ba4a6b4d238ff944bacb478cbed5efcae784d7bf4f2ff80',
  '0x59c6995e998f97a5a0044966f0945389dc9e86dae88c7a8412f4603b6b78690d',
  '0x5de4111afa1a4b94908f83103eb1f1706367c2e68ca870fc3fb9a804cdab365a',
  '0x7c852118294e51e653712a81e05800f419141751be58f605c371e15141b007a6',
  '0x47e179ec197488593b187f80a00eb0da91f1b9d0b13f8733639f19c30a34926a',
  '0x8b3a350cf5c34c9194ca85829a2df0ec3153be0318b5e2d3348e872092edffba',
];

/// Milliseconds on the monotonic clock, as a double.
function now_ms() {
  return Number(process.hrtime.bigint()) / 1e6;
}

function median(values) {
  if (values.length === 0) return NaN;
  const sorted = [...values].sort((a, b) => a - b);
  const middle = sorted.length >> 1;
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

/// A JSON-RPC caller over one kept-alive connection (maxSockets 1), so every request after the
/// first reuses the same TCP connection.
function rpc_client(url) {
  const agent = new http.Agent({ keepAlive: true, maxSockets: 1 });
  const target = new URL(url);
  let next_id = 1;
  const call = (method, params = []) =>
    new Promise((resolve, reject) => {
      const body = JSON.stringify({ jsonrpc: '2.0', id: next_id++, method, params });
      const request = http.request(
        {
          agent,
          host: target.hostname,
          port: target.port,
          path: target.pathname,
          method: 'POST',
          headers: { 'content-type': 'application/json', 'content-length': Buffer.byteLength(body) },
        },
        (response) => {
          const chunks = [];
          response.on('data', (chunk) => chunks.push(chunk));
          response.on('end', () => {
            try {
              const reply = JSON.parse(Buffer.concat(chunks).toString('utf8'));
              if (reply.error) reject(new Error(`${method}: ${reply.error.message}`));
              else resolve(reply.result);
            } catch (error) {
              reject(error);
            }
          });
        },
      );
      request.on('error', reject);
      request.end(body);
    });
  return { call, close: () => agent.destroy() };
}

/// One plain HTTP request; resolves with { status, body }.
function http_request(url, method = 'GET') {
  return new Promise((resolve, reject) => {
    const request = http.request(url, { method }, (response) => {
      const chunks = [];
      response.on('data', (chunk) => chunks.push(chunk));
      response.on('end', () => resolve({ status: response.statusCode, body: Buffer.concat(chunks).toString('utf8') }));
    });
    request.on('error', reject);
    request.end();
  });
}

/// A fresh working folder holding config/config.json and accounts.txt (one key a line).
function make_workdir(config, keys) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tarnwick-bench-'));
  fs.mkdirSync(path.join(dir, 'config'));
  fs.writeFileSync(path.join(dir, 'config', 'config.json'), JSON.stringify(config, null, 2));
  fs.writeFileSync(path.join(dir, 'accounts.txt'), keys.join('\n') + '\n');
  return dir;
}

/// The settings of a bench run: every delay 0, no proxy file, the given peers.
function bench_config({ api_base, rpc, portal, batch_reads }) {
  const config = {
    api_base,
    networks: {
      sepolia: { rpc, bridge: portal },
      sova: {
        rpc,
        wbtc: '0x0000000000000000000000000000000000000002',
        deposit: '0x0000000000000000000000000000000000000003',
      },
    },
    runtime: {
      request_timeout_s: 10,
      delay_between_txs_ms: { min: 0, max: 0 },
      delay_between_wallets_ms: { min: 0, max: 0 },
      delay_info_ms: 0,
      delay_checkin_ms: 0,
      auto_run_interval_hours: 24,
      min_deposit_wbtc: 0.0001,
    },
    files: { accounts: 'accounts.txt', proxy: 'proxy.txt' },
  };
  if (batch_reads !== undefined) config.runtime.batch_reads = batch_reads;
  return config;
}

/// Runs a command to its end; resolves with its standard output, fails on a non-zero status.
function run_command(command, args, options = {}) {
  return new Promise((resolve, reject) => {
    child_process.execFile(command, args, { maxBuffer: 64 << 20, ...options }, (error, stdout, stderr) => {
      if (error) reject(new Error(`${path.basename(command)} failed: ${stderr || error.message}`));
      else resolve(stdout);
    });
  });
}

/// { min, median, max } of a list of numbers.
function spread(values) {
  return { min: Math.min(...values), median: median(values), max: Math.max(...values) };
}

// Every process started here is killed when the bench ends, however it ends.
const live_children = new Set();
process.on('exit', () => live_children.forEach((child) => child.kill('SIGKILL')));

/// Spawns a long-lived helper process that goes when the bench goes.
function spawn_helper(command, args, options = {}) {
  const child = child_process.spawn(command, args, options);
  live_children.add(child);
  const exited = new Promise((resolve) => child.on('exit', () => (live_children.delete(child), resolve())));
  return { child, exited, stop: () => (child.kill('SIGTERM'), exited) };
}

function free_port() {
  return new Promise((resolve, reject) => {
    const server = require('net').createServer();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

/// A fresh anvil (chain id 11155111) on a free loopback port: { url, port, stop }. A port found
/// free can be taken before anvil binds it; then anvil ends at once and another is tried.
async function start_anvil(extra_args = []) {
  const anvil = path.join(__dirname, '..', 'devnet', 'node_modules', '.bin', 'anvil');
  for (let attempt = 1; attempt <= 5; ++attempt) {
    const port = await free_port();
    const helper = spawn_helper(anvil, ['--host', '127.0.0.1', '--port', String(port), '--chain-id', '11155111', '--silent', ...extra_args],
      { stdio: 'ignore' });
    let ended = false;
    helper.exited.then(() => (ended = true));
    const url = `http://127.0.0.1:${port}`;
    for (let i = 0; i < 400 && !ended; ++i) {
      const rpc = rpc_client(url);
      try {
        await rpc.call('eth_chainId');
        return { url, port, stop: helper.stop };
      } catch {
        await sleep(25);
      } finally {
        rpc.close();
      }
    }
    await helper.stop();
  }
  throw new Error('anvil did not start');
}

/// A fresh anvil with the portal deployed by the first dev key (so at the same address on
/// every fresh chain): { url, port, portal, stop }.
async function fresh_chain(env, extra_args = []) {
  const chain = await start_anvil(extra_args);
  try {
    const out = await run_command(process.execPath, [path.join(__dirname, '..', 'devnet', 'deploy.js'), chain.url, env.contracts, '{"portal":{}}']);
    return { ...chain, portal: JSON.parse(out).portal };
  } catch (error) {
    await chain.stop();
    throw error;
  }
}

module.exports = {
  DEV_KEYS, ethers, now_ms, median, spread, rpc_client, http_request, make_workdir, bench_config, run_command,
  spawn_helper, start_anvil, fresh_chain, sleep,
};
