// The interpreter in a Web Worker, so that the page stays responsive while
// it computes. One worker is one session: cells run one after another and
// share its variables. Messages from the page:
//   {type: 'run', code}             run a cell; answered by 'done'
//   {type: 'complete', prefix, id}  names for completion; answered by 'names'
//   {type: 'put', name, bytes}      a file into the session's directory
//   {type: 'get', name}             a file's bytes; answered by 'file'
//   {type: 'interruptFlag', buffer} a shared Int32Array's buffer: the page
//                                   sets it to stop the running cell (a
//                                   page that is cross-origin isolated)
// Messages to the page: 'output' (fd 1 or 2, bytes), 'ready' (the session
// has started), 'done', 'names', 'file', 'files' (the directory's listing)
// and 'ended' (the interpreter ended the session or failed; the page
// starts a new worker).
'use strict';

const HOME = '/playground';
const STACK_MESSAGE = '\nstack exhausted: the computation was too deep and has been abandoned\n';

// The interpreter's module object (quorvel.js declares the global Module).
let qv;
let interruptFlag = null;

// Output is gathered and posted at most every OUTPUT_MS: a message per
// write (a line, for a long result thousands of them) swamped the page,
// which crashed within seconds under a program writing without end. Every
// other message posts what is gathered first, and so does the interpreter's
// poll for an interrupt, so that output written before a long computation
// is not held back while it runs.
const OUTPUT_MS = 30;
let outputQueue = [];
let outputFd = 0;
let outputBytes = 0;
let lastOutputPost = 0;

function postOutput() {
  if (!outputQueue.length) return;
  const bytes = new Uint8Array(outputBytes);
  let at = 0;
  for (const piece of outputQueue) {
    bytes.set(piece, at);
    at += piece.length;
  }
  outputQueue = [];
  outputBytes = 0;
  lastOutputPost = performance.now();
  self.postMessage({ type: 'output', fd: outputFd, bytes }, [bytes.buffer]);
}

function postOutputIfDue() {
  if (outputQueue.length && performance.now() - lastOutputPost >= OUTPUT_MS) postOutput();
}

function queueOutput(fd, bytes) {
  if (outputQueue.length && fd !== outputFd) postOutput();
  outputFd = fd;
  outputQueue.push(bytes);
  outputBytes += bytes.length;
  postOutputIfDue();
}

function post(message, transfer) {
  postOutput();
  self.postMessage(message, transfer || []);
}

function listFiles() {
  const files = [];
  for (const name of qv.FS.readdir(HOME)) {
    if (name === '.' || name === '..') continue;
    const stat = qv.FS.stat(HOME + '/' + name);
    if (qv.FS.isFile(stat.mode)) files.push({ name, size: stat.size });
  }
  files.sort((a, b) => (a.name < b.name ? -1 : 1));
  post({ type: 'files', files });
}

// Calls into the compiled code. An exception out of it ends the session:
// exit() from the program (the session ended), a recursion deeper than the
// engine's stack (reported as the native program reports it), or a fault.
function guarded(call) {
  try {
    return { value: call() };
  } catch (e) {
    let status = 1;
    let note;
    if (e && e.name === 'ExitStatus') {
      status = e.status;
      note = 'the program ended the session (status ' + status + ')';
    } else if (e instanceof RangeError) {
      qv.qvRecover();
      queueOutput(2, new TextEncoder().encode(STACK_MESSAGE));
      note = 'the computation was too deep for the browser\'s stack';
    } else {
      qv.qvRecover();
      note = 'the interpreter failed: ' + String(e && e.message || e);
    }
    post({ type: 'ended', status, note });
    self.close();
    return null;
  }
}

function runCell(code) {
  const bytes = new TextEncoder().encode(code.endsWith('\n') ? code : code + '\n');
  const at = qv._malloc(bytes.length + 1);
  qv.HEAPU8.set(bytes, at);
  // A Stop that came after the last cell ended is not this cell's.
  if (interruptFlag) Atomics.store(interruptFlag, 0, 0);
  const started = performance.now();
  const result = guarded(() => qv._qv_cell(at, bytes.length));
  if (!result) return;
  const ms = performance.now() - started;
  qv._free(at);
  const counts = qv.HEAP32.subarray(result.value >> 2, (result.value >> 2) + 5);
  post({
    type: 'done', ms,
    outcome: { evaluated: counts[0], failed: counts[1], fenced: counts[2], abandoned: counts[3], readErrors: counts[4] },
    counters: counters(),
  });
  listFiles();
}

function counters() {
  return { nodes: qv._qv_counter(0), maxNodes: qv._qv_counter(1), maxref: qv._qv_counter(2) };
}

function complete(prefix, id) {
  const bytes = new TextEncoder().encode(prefix);
  const at = qv._malloc(bytes.length + 1);
  qv.HEAPU8.set(bytes, at);
  qv.HEAPU8[at + bytes.length] = 0;
  const result = guarded(() => qv.UTF8ToString(qv._qv_complete(at)));
  qv._free(at);
  if (result) post({ type: 'names', id, names: result.value.split('\n').filter((n) => n) });
}

// The example programs and their data files, copied into the session's
// directory so that get$"hello.qv" and the programs' own reads work.
async function loadExamples() {
  try {
    const index = await (await fetch('examples/index.json')).json();
    const names = index.programs.map((p) => p.file).concat(index.data);
    const files = await Promise.all(names.map(async (name) => {
      const response = await fetch('examples/' + name);
      return [name, new Uint8Array(await response.arrayBuffer())];
    }));
    for (const [name, bytes] of files) qv.FS.writeFile(HOME + '/' + name, bytes);
  } catch (e) {
    queueOutput(2, new TextEncoder().encode('(the examples could not be loaded: ' + e + ')\n'));
  }
}

self.onmessage = (event) => {
  const m = event.data;
  if (m.type === 'run') runCell(m.code);
  else if (m.type === 'complete') complete(m.prefix, m.id);
  else if (m.type === 'interruptFlag') {
    interruptFlag = new Int32Array(m.buffer);
  }
  else if (m.type === 'put') {
    qv.FS.writeFile(HOME + '/' + m.name, new Uint8Array(m.bytes));
    listFiles();
  } else if (m.type === 'get') {
    const bytes = qv.FS.readFile(HOME + '/' + m.name);
    post({ type: 'file', name: m.name, bytes }, [bytes.buffer]);
  }
};

const loadStarted = performance.now();
qv = self.Module = {
  noInitialRun: true,
  qvWrite: queueOutput,
  qvTakeInterrupt: () => {
    postOutputIfDue();
    return interruptFlag ? Atomics.exchange(interruptFlag, 0, 0) : 0;
  },
  // The console has nothing to say but the cells it is given.
  qvRead: () => 0,
  quit: (status, thrown) => { throw thrown; },
  onRuntimeInitialized: async () => {
    qv.FS.mkdir(HOME);
    qv.FS.chdir(HOME);
    await loadExamples();
    const loaded = performance.now();
    if (!guarded(() => qv._qv_start())) return;
    post({ type: 'ready', loadMs: loaded - loadStarted, startMs: performance.now() - loaded, counters: counters() });
    listFiles();
  },
};
importScripts('quorvel.js');
