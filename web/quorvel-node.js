#!/usr/bin/env node
// quorvel-node: the WebAssembly build of the interpreter on the command
// line, with the arguments of the native program (quorvel-node EXPR ...).
// quorvel.js runs in a worker thread, the only way to give the compiled
// code a stack as deep as the native program's; a recursion too deep even
// for that ends with the native program's message and status 1.
'use strict';
const path = require('path');
const { Worker, isMainThread, workerData } = require('worker_threads');

// The worker's stack in megabytes.
const STACK_MB = 1024;
const STACK_MESSAGE = '\nstack exhausted: the computation was too deep and has been abandoned\n';

// The arguments after the script's name, each byte one character: from
// /proc where there is one, as Node decoded them otherwise.
function byteArguments() {
  try {
    const words = require('fs').readFileSync('/proc/self/cmdline').toString('latin1').split('\0');
    words.pop();
    const skip = words.length - process.argv.length + 2;
    if (skip >= 2) return { args: words.slice(skip), bytes: true };
  } catch (e) { /* no /proc */ }
  return { args: process.argv.slice(2), bytes: false };
}

if (isMainThread) {
  // Ctrl-C sets the flag that the computation polls: it is abandoned as the
  // native program abandons it. A second Ctrl-C before the first was taken
  // (the program is not computing, say waiting for input) ends the program.
  const flag = new Int32Array(new SharedArrayBuffer(4));
  process.on('SIGINT', () => {
    if (Atomics.exchange(flag, 0, 1)) process.exit(130);
  });
  const worker = new Worker(__filename, {
    workerData: Object.assign(byteArguments(), { flag: flag.buffer }),
    resourceLimits: { stackSizeMb: STACK_MB },
  });
  worker.on('error', (e) => {
    process.stderr.write(String(e && e.stack || e) + '\n');
    process.exit(70);
  });
  worker.on('exit', (code) => process.exit(code));
} else {
  const fs = require('fs');
  const Module = {
    arguments: workerData.args,
    qvByteArguments: workerData.bytes,
    qvTakeInterrupt: () => Atomics.exchange(new Int32Array(workerData.flag), 0, 0),
    thisProgram: 'quorvel',
    // Read from the file here: this emscripten would fetch() it by URL.
    wasmBinary: fs.readFileSync(path.join(__dirname, 'quorvel.wasm')),
    // The end of the program, and an exception out of the compiled code: a
    // recursion deeper than the stack is reported as the native program
    // reports an exhausted stack, after the output written so far.
    quit: (status, thrown) => {
      if (thrown instanceof RangeError) {
        Module.qvRecover();
        fs.writeSync(2, STACK_MESSAGE);
        status = 1;
      } else if (thrown && !(thrown.name === 'ExitStatus')) {
        fs.writeSync(2, String(thrown && thrown.stack || thrown) + '\n');
      }
      process.exit(status);
    },
  };
  // quorvel.js takes its settings from a variable Module of its scope.
  const script = path.join(__dirname, 'quorvel.js');
  new Function('Module', 'require', '__filename', '__dirname', fs.readFileSync(script, 'utf8'))(
    Module, require, script, __dirname);
}
