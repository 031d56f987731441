#!/usr/bin/env node
// Deploys the test contracts a test or the rehearsal asks for and prints one JSON object,
// name -> EIP-55 address, on standard output.
//
// Usage: node deploy.js <rpc_url> <contracts.json> <plan>
//   <plan> is JSON text or the path of a JSON file: { "<name>": { options }, ... }.
//   The kind of an entry is its "kind" member, else its name without trailing digits:
//     portal           {}                          Portal(false)
//     revertingPortal  {}                          Portal(true): every deposit reverts
//     wbtc             {"decimals": 8}             TestWBTC(decimals), 8 when not given
//     noDecimals       {}                          NoDecimalsToken: decimals() reverts
//     vault            {"token": t, "accepted": 7} DepositVault(token, accepted shape bits);
//                      t is another entry's name or an address
//   Example: {"portal":{}, "wbtc18":{"decimals":18}, "vault":{"token":"wbtc18","accepted":4}}
'use strict';

const fs = require('fs');
const { ethers, signer, legacy, mined, run } = require('./chain');

function constructor_args(kind, options, addresses) {
  switch (kind) {
    case 'portal':
      return ['Portal', [Boolean(options.alwaysRevert)]];
    case 'revertingPortal':
      return ['Portal', [true]];
    case 'wbtc':
      return ['TestWBTC', [options.decimals ?? 8]];
    case 'noDecimals':
      return ['NoDecimalsToken', []];
    case 'vault': {
      const token = addresses[options.token] || options.token;
      if (!ethers.isAddress(token)) throw new Error(`vault token ${options.token} is neither an entry nor an address`);
      return ['DepositVault', [token, options.accepted ?? 7]];
    }
    default:
      throw new Error(`unknown contract kind ${kind}`);
  }
}

async function main() {
  const [url, artifacts_path, plan_text] = process.argv.slice(2);
  if (!plan_text) throw new Error('usage: node deploy.js <rpc_url> <contracts.json> <plan>');
  const artifacts = JSON.parse(fs.readFileSync(artifacts_path, 'utf8'));
  const plan = JSON.parse(plan_text.trim().startsWith('{') ? plan_text : fs.readFileSync(plan_text, 'utf8'));
  const entries = Object.entries(plan).map(([name, options]) => {
    options = options || {};
    return { name, options, kind: options.kind || name.replace(/\d+$/, '') };
  });
  // Vaults name their token, so every other entry goes first whatever order the keys came in.
  entries.sort((a, b) => (a.kind === 'vault') - (b.kind === 'vault'));

  const wallet = signer(url);
  const addresses = {};
  for (const { name, options, kind } of entries) {
    const [contract, args] = constructor_args(kind, options, addresses);
    const { abi, bytecode } = artifacts[contract] || {};
    if (!bytecode) throw new Error(`${contract} missing from ${artifacts_path}`);
    const factory = new ethers.ContractFactory(abi, bytecode, wallet);
    const deployed = await factory.deploy(...args, await legacy(wallet));
    const receipt = await mined(deployed.deploymentTransaction(), `deploying ${name}`);
    addresses[name] = ethers.getAddress(receipt.contractAddress);
  }
  // Keys in the order the plan gave them.
  return Object.fromEntries(Object.keys(plan).map((name) => [name, addresses[name]]));
}

run(main);
