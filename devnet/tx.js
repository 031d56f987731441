#!/usr/bin/env node
// Token chores for tests and the rehearsal, each sent as a legacy transaction and waited for.
//
// Usage: node tx.js <rpc_url> mint <token> <to> <amount>
//        node tx.js <rpc_url> approve <token> <spender> <amount>
// <amount> is in token units (decimal digits). The sender's key is read from the environment
// variable TARNWICK_DEVNET_KEY (never from the command line, where other users can see it);
// without it the deployer's dev key signs. Prints {"hash": "0x..."} once mined.
'use strict';

const { ethers, signer, legacy, mined, run } = require('./chain');

const TOKEN_ABI = [
  'function mint(address to, uint256 amount) returns (bool)',
  'function approve(address spender, uint256 amount) returns (bool)',
];

async function main() {
  const [url, command, token, account, amount] = process.argv.slice(2);
  if (!amount || !['mint', 'approve'].includes(command) || !/^\d+$/.test(amount)) {
    throw new Error('usage: node tx.js <rpc_url> mint|approve <token> <account> <amount>');
  }
  const wallet = signer(url, process.env.TARNWICK_DEVNET_KEY);
  const contract = new ethers.Contract(ethers.getAddress(token), TOKEN_ABI, wallet);
  const tx = await contract[command](ethers.getAddress(account), BigInt(amount), await legacy(wallet));
  await mined(tx, command);
  return { hash: tx.hash };
}

run(main);
