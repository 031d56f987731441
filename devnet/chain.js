// What deploy.js and tx.js share: the provider, the dev signer and a mined-or-fail wait.
'use strict';

const { ethers } = require('ethers');

// Anvil's first dev account of the mnemonic "test test ... junk"; public knowledge, test use only.
const DEPLOYER_KEY = '0xac0974bec39a17e36ba4a6b4d238ff944bacb478cbed5efcae784d7bf4f2ff80';
const MINE_LIMIT_MS = 60000;

function provider(url) {
  // Short polling keeps waits on interval-mined chains close to the block time.
  return new ethers.JsonRpcProvider(url, undefined, {
    staticNetwork: true,
    pollingInterval: 100,
    // A cached nonce would be reused by the next transaction sent right after a mined one.
    cacheTimeout: -1,
  });
}

/// The signer for `key`, or for the deployer key when none is given.
function signer(url, key) {
  return new ethers.Wallet(key || DEPLOYER_KEY, provider(url));
}

/// Overrides that make ethers send a legacy (gas-price) transaction, as the program does.
async function legacy(wallet) {
  const gasPrice = BigInt(await wallet.provider.send('eth_gasPrice', []));
  return { type: 0, gasPrice };
}

/// Waits until `tx` is mined and fails unless it succeeded; a chain that does not mine makes
/// this fail after a minute instead of hanging.
async function mined(tx, what) {
  const receipt = await tx.wait(1, MINE_LIMIT_MS);
  if (!receipt || receipt.status !== 1) throw new Error(`${what} failed in ${tx.hash}`);
  return receipt;
}

/// Runs `body` and prints its result as one JSON line, or the failure on stderr with status 1.
function run(body) {
  body().then(
    (result) => {
      process.stdout.write(JSON.stringify(result) + '\n');
    },
    (error) => {
      process.stderr.write(`${error.shortMessage || error.message}\n`);
      process.exit(1);
    },
  );
}

module.exports = { ethers, provider, signer, legacy, mined, run };
