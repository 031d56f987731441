#!/usr/bin/env node
// Compiles every contract in contracts/ with the pinned solc into one JSON file:
//   { "<Name>": { "abi": [...], "bytecode": "0x..." } }
// Usage: node compile.js <output.json>
'use strict';

const fs = require('fs');
const path = require('path');
const solc = require('solc');

// Berlin: the oldest rules a test chain runs under (a node from before London, where type-2
// transactions are refused); code made for it runs under every later fork as well.
const EVM_VERSION = 'berlin';

function main() {
  const output = process.argv[2];
  if (!output) {
    console.error('usage: node compile.js <output.json>');
    process.exit(2);
  }
  const dir = path.join(__dirname, 'contracts');
  const sources = {};
  for (const file of fs.readdirSync(dir).filter((f) => f.endsWith('.sol')).sort()) {
    sources[file] = { content: fs.readFileSync(path.join(dir, file), 'utf8') };
  }
  const input = {
    language: 'Solidity',
    sources,
    settings: {
      optimizer: { enabled: true, runs: 200 },
      evmVersion: EVM_VERSION,
      outputSelection: { '*': { '*': ['abi', 'evm.bytecode.object'] } },
    },
  };
  const importer = (name) => {
    const file = path.join(dir, path.normalize(name));
    if (!file.startsWith(dir + path.sep) || !fs.existsSync(file)) return { error: `not found: ${name}` };
    return { contents: fs.readFileSync(file, 'utf8') };
  };
  const result = JSON.parse(solc.compile(JSON.stringify(input), { import: importer }));
  let failed = false;
  for (const message of result.errors || []) {
    console.error(message.formattedMessage || message.message);
    if (message.severity === 'error') failed = true;
  }
  if (failed) process.exit(1);

  const artifacts = {};
  for (const file of Object.keys(result.contracts).sort()) {
    for (const [name, contract] of Object.entries(result.contracts[file])) {
      // Interfaces and abstract contracts have no code to deploy.
      if (!contract.evm.bytecode.object) continue;
      if (artifacts[name]) throw new Error(`two contracts named ${name}`);
      artifacts[name] = { abi: contract.abi, bytecode: '0x' + contract.evm.bytecode.object };
    }
  }
  fs.mkdirSync(path.dirname(path.resolve(output)), { recursive: true });
  // Written whole, then renamed, so a reader never sees half a file.
  const partial = `${output}.partial`;
  fs.writeFileSync(partial, JSON.stringify(artifacts, null, 1) + '\n');
  fs.renameSync(partial, output);
}

main();
