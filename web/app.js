// The playground page: the editor, the transcript of the session, the
// statistics and the files, around the interpreter's worker (worker.js).
// The output pane shows the session as a terminal would: what the loop
// writes, with each cell's text set after the prompt that waits for it.
// window.quorvel keeps the same record as plain data, for tests.
'use strict';

const $ = (id) => document.getElementById(id);
const pageStarted = performance.now();

const session = window.quorvel = {
  ready: false,      // a session is running and waiting for a cell
  busy: false,       // a cell is running
  startup: '',       // what the session wrote before its first cell
  runs: [],          // {code, stdout, stderr, outcome, ms} per finished cell
  notes: [],         // restarts and ends, as shown in the transcript
  loadMs: null,      // page start to the session's first prompt
};

let worker = null;
// Where the page is cross-origin isolated, Stop sets this shared flag and
// the computation is abandoned as Ctrl-C abandons it at the prompt: the
// session stays. Elsewhere Stop ends the worker and a new session starts.
let interruptFlag = null;
let stopTimer = null;
const STOP_GRACE_MS = 3000;
let current = null;  // the run in progress: its text as it comes
let decoders = null;
let completionId = 0;
const completions = new Map();

// Text for the panes is gathered and shown once a frame: a program that
// writes thousands of lines sends as many messages, and a span and a
// scroll for each made the page take a minute over a megabyte.
const pendingText = new Map();  // pane -> [{cls, parts}]
let flushScheduled = false;

function appendTo(pane, text, cls) {
  if (!text) return;
  if (!pendingText.has(pane)) pendingText.set(pane, []);
  const runs = pendingText.get(pane);
  const last = runs[runs.length - 1];
  if (last && last.cls === cls) last.parts.push(text);
  else runs.push({ cls, parts: [text] });
  if (!flushScheduled) {
    flushScheduled = true;
    requestAnimationFrame(flushPanes);
  }
}

// Shows what appendTo gathered; called each frame and whenever a run ends.
function flushPanes() {
  flushScheduled = false;
  for (const [pane, runs] of pendingText) {
    for (const run of runs) {
      const span = document.createElement('span');
      if (run.cls) span.className = run.cls;
      span.textContent = run.parts.join('');
      pane.appendChild(span);
      paneSizes.set(pane, (paneSizes.get(pane) || 0) + span.textContent.length);
    }
    trimPane(pane);
    pane.scrollTop = pane.scrollHeight;
  }
  pendingText.clear();
}

// A pane keeps the last PANE_LIMIT characters or so, as a terminal keeps
// its last lines: a program writing without end filled the page's memory
// within seconds, and the tab crashed before Stop could be pressed.
const PANE_LIMIT = 1 << 21;
const paneSizes = new Map();  // pane -> characters shown

function trimPane(pane) {
  let size = paneSizes.get(pane) || 0;
  if (size <= PANE_LIMIT) return;
  let marker = pane.firstChild && pane.firstChild.qvDropped ? pane.firstChild : null;
  if (marker) pane.removeChild(marker), size -= marker.textContent.length;
  while (pane.firstChild && size - pane.firstChild.textContent.length >= PANE_LIMIT / 2) {
    size -= pane.firstChild.textContent.length;
    pane.removeChild(pane.firstChild);
  }
  const first = pane.firstChild;
  if (first && size > PANE_LIMIT) {
    const text = first.textContent;
    first.textContent = text.slice(size - PANE_LIMIT / 2);
    size -= text.length - first.textContent.length;
  }
  marker = document.createElement('span');
  marker.className = 'note';
  marker.qvDropped = true;
  marker.textContent = '[earlier output is no longer shown]\n';
  pane.insertBefore(marker, pane.firstChild);
  paneSizes.set(pane, size + marker.textContent.length);
}

// The record of a run keeps its first RUN_LIMIT characters of each stream.
const RUN_LIMIT = 1 << 22;
function record(run, stream, text) {
  if (run[stream].length >= RUN_LIMIT) {
    run.truncated = true;
    return;
  }
  run[stream] += text;
}

function setStatus(text) { $('status').textContent = text; }

function setBusy(busy) {
  session.busy = busy;
  $('run').disabled = busy || !session.ready;
  $('stop').disabled = !busy;
}

function showCounters(c) {
  $('stat-nodes').textContent = c.nodes;
  $('stat-maxnodes').textContent = c.maxNodes;
  $('stat-maxref').textContent = c.maxref;
}

function note(text) {
  session.notes.push(text);
  appendTo($('output'), '\n[' + text + ']\n', 'note');
}

function startSession() {
  session.ready = false;
  setBusy(false);
  setStatus('starting…');
  current = { stdout: '', stderr: '' };
  decoders = [null, new TextDecoder(), new TextDecoder()];
  worker = new Worker('worker.js');
  worker.onmessage = (event) => receive(event.data);
  interruptFlag = null;
  if (window.crossOriginIsolated && typeof SharedArrayBuffer === 'function') {
    interruptFlag = new Int32Array(new SharedArrayBuffer(4));
    worker.postMessage({ type: 'interruptFlag', buffer: interruptFlag.buffer });
  }
  session.interruptKeepsSession = interruptFlag !== null;
  worker.onerror = (event) => {
    event.preventDefault();
    sessionEnded('the interpreter could not be started: ' + event.message);
  };
}

function receive(m) {
  if (m.type === 'output') {
    const text = decoders[m.fd].decode(m.bytes, { stream: true });
    if (m.fd === 1) {
      record(current, 'stdout', text);
      appendTo($('output'), text);
    } else {
      record(current, 'stderr', text);
      appendTo($('errors'), text);
    }
  } else if (m.type === 'ready') {
    if (session.loadMs === null) {
      session.loadMs = performance.now() - pageStarted;
      $('stat-load').textContent = Math.round(session.loadMs) + ' ms';
    }
    if (!session.startup) session.startup = current.stdout;
    session.ready = true;
    showCounters(m.counters);
    setBusy(false);
    setStatus('ready');
  } else if (m.type === 'done') {
    clearTimeout(stopTimer);
    const run = Object.assign(current, { outcome: m.outcome, ms: m.ms });
    session.runs.push(run);
    current = { stdout: '', stderr: '' };
    showCounters(m.counters);
    $('stat-time').textContent = m.ms.toFixed(1) + ' ms';
    const o = m.outcome;
    $('stat-count').textContent = o.evaluated + ' (' + o.failed + ' failed)';
    setBusy(false);
    setStatus(o.abandoned ? 'abandoned' : o.readErrors ? 'reader error' : o.failed ? 'failed' : 'ready');
  } else if (m.type === 'files') {
    showFiles(m.files);
  } else if (m.type === 'file') {
    const link = document.createElement('a');
    link.href = URL.createObjectURL(new Blob([m.bytes]));
    link.download = m.name;
    link.click();
    setTimeout(() => URL.revokeObjectURL(link.href), 10000);
  } else if (m.type === 'names') {
    const resolve = completions.get(m.id);
    completions.delete(m.id);
    if (resolve) resolve(m.names);
  } else if (m.type === 'ended') {
    sessionEnded(m.note);
  }
  // A run's end, a restart or a note is shown with all the text before it.
  if (m.type !== 'output' && pendingText.size) flushPanes();
}

function sessionEnded(why) {
  worker.terminate();
  if (!session.ready) {
    // It never started: starting again would fail again.
    note(why);
    setStatus('the interpreter could not be started');
    return;
  }
  if (current.code !== undefined) session.runs.push(Object.assign(current, { outcome: null }));
  note(why + '; a new session has been started, its variables are gone');
  startSession();
}

function run() {
  const code = $('editor').value;
  if (!session.ready || session.busy || !code.trim()) return;
  current = { code, stdout: '', stderr: '' };
  appendTo($('output'), code.endsWith('\n') ? code : code + '\n', 'in');
  setBusy(true);
  setStatus('running…');
  worker.postMessage({ type: 'run', code });
}

// Stop abandons the computation through the shared flag where there is
// one, and ends the worker when there is none or the flag is not heeded.
function stop() {
  if (!session.busy) return;
  if (interruptFlag) {
    Atomics.store(interruptFlag, 0, 1);
    setStatus('stopping…');
    clearTimeout(stopTimer);
    stopTimer = setTimeout(endWorker, STOP_GRACE_MS);
  } else {
    endWorker();
  }
}

// Ends the worker in the middle of its computation: the session is
// restarted, with a note in the transcript.
function endWorker() {
  if (!session.busy) return;
  worker.terminate();
  session.runs.push(Object.assign(current, { outcome: null, stopped: true }));
  note('stopped: the computation was ended and a new session has been started, its variables are gone');
  startSession();
}

function showFiles(files) {
  const list = $('filelist');
  list.textContent = '';
  for (const f of files) {
    const item = document.createElement('li');
    const link = document.createElement('a');
    link.textContent = f.name;
    link.title = 'download';
    link.onclick = () => worker.postMessage({ type: 'get', name: f.name });
    item.append(link, ' (' + f.size + ' bytes)');
    list.appendChild(item);
  }
}

async function loadExamples() {
  try {
    const index = await (await fetch('examples/index.json')).json();
    for (const p of index.programs) {
      const option = document.createElement('option');
      option.value = p.file;
      option.textContent = p.file + ' — ' + p.title;
      $('examples').appendChild(option);
    }
  } catch (e) {
    $('examplehelp').textContent = 'The examples could not be loaded.';
  }
}

$('examples').onchange = async () => {
  const name = $('examples').value;
  if (!name) return;
  $('editor').value = await (await fetch('examples/' + name)).text();
  $('examplehelp').textContent = 'The program is also in the session\'s directory: get$"' + name + '" runs it as a file.';
};

// Tab completes the name before the cursor: one match is put in, several
// are shown in the status line.
async function completeAtCursor() {
  const editor = $('editor');
  const before = editor.value.slice(0, editor.selectionStart);
  const prefix = before.match(/[^\s"'(){}[\]=.,|&:+*^$_!?~@%#/<>`\\;-]*$/)[0];
  if (!prefix || !session.ready || session.busy) return;
  const id = ++completionId;
  const names = await new Promise((resolve) => {
    completions.set(id, resolve);
    worker.postMessage({ type: 'complete', prefix, id });
  });
  if (names.length === 1) {
    editor.setRangeText(names[0].slice(prefix.length), editor.selectionStart, editor.selectionEnd, 'end');
  } else if (names.length > 1) {
    setStatus(names.join('  '));
  }
}

$('editor').addEventListener('keydown', (event) => {
  if (event.key === 'Enter' && (event.ctrlKey || event.metaKey)) {
    event.preventDefault();
    run();
  } else if (event.key === 'Tab' && !event.shiftKey) {
    event.preventDefault();
    completeAtCursor();
  }
});
$('run').onclick = run;
$('stop').onclick = stop;
$('upload').onchange = async () => {
  for (const file of $('upload').files) {
    const bytes = await file.arrayBuffer();
    worker.postMessage({ type: 'put', name: file.name, bytes }, [bytes]);
  }
  $('upload').value = '';
};

loadExamples();
startSession();
