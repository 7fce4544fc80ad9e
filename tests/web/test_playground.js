#!/usr/bin/env node
// The playground in headless Chromium, driven by playwright-core: the page
// is served from 127.0.0.1, a table of programs is typed into the editor and
// run with the Run button, and the session's whole output is compared with
// what the native interpreter writes for the same input at its prompt. A
// runaway loop is stopped with the Stop button. A screenshot is saved.
//
// Usage: test_playground.js WEB_DIR NATIVE_QUORVEL ARTIFACT_DIR
// Chromium is `chromium` on the PATH, or the file named by QUORVEL_CHROMIUM.
// Exit 77 (skipped) without Chromium, playwright-core or the page's build.
// Ends with "N passed, N failed".
'use strict';
const fs = require('fs');
const http = require('http');
const os = require('os');
const path = require('path');
const { spawnSync } = require('child_process');

const [webDir, nativeQuorvel, artifactDir] = process.argv.slice(2).map((a) => a && path.resolve(a));
const examplesDir = path.join(__dirname, '..', '..', 'examples');

function skip(why) {
  console.log('skipped: ' + why);
  process.exit(77);
}

function findChromium() {
  if (process.env.QUORVEL_CHROMIUM) return process.env.QUORVEL_CHROMIUM;
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    for (const name of ['chromium', 'chromium-browser']) {
      const file = path.join(dir, name);
      try {
        fs.accessSync(file, fs.constants.X_OK);
        return file;
      } catch (e) { /* not here */ }
    }
  }
  return null;
}

let chromium;
try {
  ({ chromium } = require('playwright-core'));
} catch (e) {
  skip('playwright-core is not installed (npm ci --prefix tests/web)');
}
const executablePath = findChromium();
if (!executablePath) skip('no chromium on the PATH (apt-get install chromium)');
if (!webDir || !fs.existsSync(path.join(webDir, 'quorvel.wasm'))) skip('no page build at ' + webDir + ' (make wasm needs emscripten)');

const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css',
  '.wasm': 'application/wasm', '.json': 'application/json' };

// A plain static file server for the page's directory; with `isolate` it
// also sends the headers that make the page cross-origin isolated.
function serve(root, isolate) {
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://127.0.0.1');
    const file = path.join(root, decodeURIComponent(url.pathname === '/' ? '/index.html' : url.pathname));
    if (!file.startsWith(root) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      res.writeHead(404);
      res.end();
      return;
    }
    const headers = { 'Content-Type': TYPES[path.extname(file)] || 'application/octet-stream' };
    if (isolate) {
      headers['Cross-Origin-Opener-Policy'] = 'same-origin';
      headers['Cross-Origin-Embedder-Policy'] = 'require-corp';
    }
    res.writeHead(200, headers);
    fs.createReadStream(file).pipe(res);
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

// The time varies; the memory line by its form only, as the page's session
// enters the loop afresh for each cell and holds a node or two less.
const TIME = /^ {4}S {3}\d+,\d\d sec$/gm;
const MEMORY = /^ {2}\d+ nodes {2}\d+ max nodes {2}maxref = \d+$/gm;
const mask = (text) => text.replace(TIME, '    S   <time> sec').replace(MEMORY, '  <memory statistics>');

// The native interpreter at its prompt, given the cells one after another,
// in a directory with the example files.
function native(cells) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'quorvel-web-'));
  for (const f of fs.readdirSync(examplesDir)) fs.copyFileSync(path.join(examplesDir, f), path.join(dir, f));
  const input = cells.map((c) => (c.endsWith('\n') ? c : c + '\n')).join('');
  const r = spawnSync(nativeQuorvel, [], { cwd: dir, input, encoding: 'utf8', timeout: 30000 });
  fs.rmSync(dir, { recursive: true, force: true });
  // A cell never asks the error-file question that the native prompt asks
  // after a reader error at the end of its input.
  const question = '\n(An empty answer shows the erroneous code here; a name writes it, and later error messages, ' +
    'to a new file.)\nType name of file to write erroneous code to and then press <return>: ';
  return { stdout: r.stdout.replace(question, ''), stderr: r.stderr };
}

const results = [];
function check(name, ok, detail) {
  results.push(ok);
  console.log((ok ? 'ok    ' : 'FAIL  ') + name + (ok ? '' : '\n      ' + detail));
}

// The programs of one session; later ones use what earlier ones defined.
const PROGRAMS = [
  ['a derivative', 'x\\D(x^3*e^x)'],
  ['a big product', '(fac=.!arg:0&1|!arg*fac$(!arg+-1))&fac$60*2^100'],
  ['string matching', '@("key=value":?k "=" ?v) & !v !k'],
  ['a hash table', 'new$hash:?h&(h..insert)$(apple.red)&(h..insert)$(pear.green)&(h..find)$pear'],
  ['variables shared by cells', '!h:?&fac$10\ny=7\n!y^2'],
  ['output and a failure', 'put$"written "&~'],
  ['an example file read with get$', 'get$"hello.qv"'],
  // Last: at the native prompt the next cell's text would continue it.
  ['a reader error', '(1+'],
];

async function runCell(page, code) {
  const before = await page.evaluate(() => window.quorvel.runs.length);
  await page.fill('#editor', code);
  await page.click('#run');
  await page.waitForFunction((n) => window.quorvel.runs.length > n && !window.quorvel.busy, before, { timeout: 30000 });
  return page.evaluate(() => window.quorvel.runs[window.quorvel.runs.length - 1]);
}

const RUNAWAY = '(i=0)&(loop=!i+1:?i&!loop)&!loop';

async function main() {
  const server = await serve(path.resolve(webDir), false);
  const isolatedServer = await serve(path.resolve(webDir), true);
  const url = 'http://127.0.0.1:' + server.address().port + '/';
  const browser = await chromium.launch({
    executablePath,
    args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
  });
  try {
    const page = await browser.newPage({ viewport: { width: 1280, height: 900 } });
    const pageErrors = [];
    page.on('pageerror', (e) => pageErrors.push(String(e)));
    await page.goto(url);
    await page.waitForFunction(() => window.quorvel.ready, null, { timeout: 30000 });
    const loadMs = await page.evaluate(() => window.quorvel.loadMs);
    console.log('loaded: first prompt ' + Math.round(loadMs) + ' ms after the page started');
    const options = await page.$$eval('#examples option', (os) => os.map((o) => o.value).filter((v) => v));
    check('the examples menu lists the example programs', options.includes('hello.qv') && options.includes('wordfreq.qv'),
      JSON.stringify(options));

    const runs = [];
    for (const [name, code] of PROGRAMS) {
      const r = await runCell(page, code);
      runs.push(r);
      const expected = native(PROGRAMS.slice(0, runs.length).map((p) => p[1]));
      const startup = await page.evaluate(() => window.quorvel.startup);
      // At the end of its input the native prompt ends its line; the
      // page's session waits behind the prompt for the next cell.
      const got = startup + runs.map((x) => x.stdout).join('');
      const same = mask(got) === mask(expected.stdout.replace(/\{\?\} \n$/, '{?} ')) && runs.map((x) => x.stderr).join('') === expected.stderr;
      check(name + ': the session so far writes what the native prompt writes', same,
        JSON.stringify({ page: r.stdout, pageErrors: r.stderr, nativeTail: expected.stdout.slice(-300), nativeErrors: expected.stderr }));
    }
    check('outcomes: failures and the reader error counted',
      runs[5].outcome.failed === 1 && runs[7].outcome.readErrors === 1 && runs[0].outcome.failed === 0,
      JSON.stringify(runs.map((r) => r.outcome)));
    const shown = await page.textContent('#output');
    check('the output pane shows the transcript with the input', shown.includes('{!} 3*e^x*x^2+e^x*x^3') &&
      shown.includes('x\\D(x^3*e^x)') && shown.includes('Hello, world!'), shown.slice(0, 300));
    await page.fill('#editor', 'put$(fa');
    await page.focus('#editor');
    await page.keyboard.press('End');
    await page.keyboard.press('Tab');
    const completed = await page.waitForFunction(() => document.querySelector('#editor').value !== 'put$(fa',
      null, { timeout: 5000 }).then(() => page.inputValue('#editor'), () => page.inputValue('#editor'));
    check('Tab completes a variable defined by an earlier run', completed === 'put$(fac', completed);
    const stats = await page.textContent('#stat-nodes');
    check('the statistics show the node count', /^\d+$/.test(stats), stats);
    await page.screenshot({ path: path.join(artifactDir, 'playground.png'), fullPage: true });

    // Some 900 kB of output in thousands of lines: the run ends (the page
    // once took over a minute, a span and a scroll per line) and the
    // output pane holds all of it.
    const bigCode = 'out$(2^3000000)&1';
    const big = await runCell(page, bigCode);
    const bigNative = spawnSync(nativeQuorvel, [bigCode], { encoding: 'utf8', maxBuffer: 1 << 24 }).stdout;
    const pane = await page.textContent('#output');
    check('a large output: the run ends and the pane holds all of it',
      big.stdout.startsWith(bigNative + '{!} 1\n') && pane.includes(bigNative + '{!} 1\n'),
      JSON.stringify({ got: big.stdout.length, native: bigNative.length, tail: big.stdout.slice(-200) }));

    // A runaway loop on a page served plainly: the page stays responsive,
    // Stop ends the worker and a new session starts.
    await page.fill('#editor', RUNAWAY);
    await page.click('#run');
    await page.waitForTimeout(1000);
    const responsive = await page.evaluate(() => window.quorvel.busy && document.querySelector('#stop').disabled === false);
    await page.click('#stop');
    await page.waitForFunction(() => window.quorvel.ready && !window.quorvel.busy, null, { timeout: 30000 });
    const notes = await page.evaluate(() => window.quorvel.notes);
    check('a runaway loop: the page responds, Stop ends it with a note', responsive && notes.some((n) => n.startsWith('stopped')),
      JSON.stringify({ responsive, notes }));
    const after = await runCell(page, 'put$(!i:|fresh)&1+2');
    check('after Stop a new session runs (without the old variables)', after.stdout.startsWith('fresh{!} 3\n'), after.stdout);

    // Deeper than the browser's stack: the native message, and the session
    // goes on or is restarted with a note.
    const deep = await runCell(page, '(f=.1+f$!arg)&f$1');
    await page.waitForFunction(() => window.quorvel.ready, null, { timeout: 30000 });
    console.log('a recursion without end: ' + (deep.outcome ? 'abandoned, the session kept' : 'the session restarted'));
    check('a recursion without end: the stack message',
      deep.stderr.includes('stack exhausted: the computation was too deep and has been abandoned'), JSON.stringify(deep));
    const still = await runCell(page, '2+2');
    check('and the page still runs programs', still.stdout.startsWith('{!} 4\n'), still.stdout);
    await page.screenshot({ path: path.join(artifactDir, 'playground-after-stop.png'), fullPage: true });

    // Served cross-origin isolated, Stop abandons the computation as Ctrl-C
    // does at the prompt, and the session keeps its variables.
    const isolated = await browser.newPage();
    isolated.on('pageerror', (e) => pageErrors.push(String(e)));
    await isolated.goto('http://127.0.0.1:' + isolatedServer.address().port + '/');
    await isolated.waitForFunction(() => window.quorvel.ready, null, { timeout: 30000 });
    const keeps = await isolated.evaluate(() => window.quorvel.interruptKeepsSession);
    await runCell(isolated, 'kept=yes');
    await isolated.fill('#editor', RUNAWAY + '\nput$(not reached)');
    await isolated.click('#run');
    await isolated.waitForTimeout(1000);
    await isolated.click('#stop');
    await isolated.waitForFunction(() => !window.quorvel.busy, null, { timeout: 30000 });
    const stopped = await isolated.evaluate(() => window.quorvel.runs[window.quorvel.runs.length - 1]);
    const expectedStop = native([RUNAWAY]);
    check('isolated: Stop abandons the computation with the native message and ends the cell',
      keeps && stopped.outcome && stopped.outcome.abandoned === 1 && !stopped.stdout.includes('reached') &&
      stopped.stderr === '\ninterrupted: the computation has been abandoned\n' &&
      mask(stopped.stdout) === mask('\n    F\n  1 nodes  1 max nodes  maxref = 1\n{?} '),
      JSON.stringify({ keeps, stopped, nativeForm: expectedStop.stdout.slice(-80) }));
    // Output without end: the page keeps only the last of it and stays
    // alive (it crashed within seconds, out of memory), and Stop ends it.
    await isolated.fill('#editor', '(flood=out$(xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx !i)&!flood)&!flood');
    await isolated.click('#run');
    await isolated.waitForTimeout(3000);
    const shownChars = await isolated.evaluate(() => document.querySelector('#output').textContent.length);
    await isolated.click('#stop');
    await isolated.waitForFunction(() => !window.quorvel.busy, null, { timeout: 30000 });
    const flooded = await isolated.evaluate(() => window.quorvel.runs[window.quorvel.runs.length - 1]);
    const dropped = await isolated.textContent('#output');
    check('isolated: endless output is shown in part and Stop ends it',
      flooded.outcome && flooded.outcome.abandoned === 1 && flooded.stdout.startsWith('xxxxxxxx') &&
      dropped.startsWith('[earlier output is no longer shown]') && shownChars <= (1 << 21) + 100,
      JSON.stringify({ outcome: flooded.outcome, shownChars, head: dropped.slice(0, 60) }));
    const kept = await runCell(isolated, '!kept:yes&!i:>1000&counted');
    check('isolated: after Stop the session and its variables stay', kept.stdout.startsWith('{!} counted\n'), kept.stdout);
    check('no script errors on the pages', pageErrors.length === 0, pageErrors.join('; '));
  } finally {
    await browser.close();
    server.close();
    isolatedServer.close();
  }
  const failed = results.filter((r) => !r).length;
  console.log(`${results.length - failed} passed, ${failed} failed`);
  process.exit(failed ? 1 : 0);
}

main().catch((e) => {
  console.log('FAIL  ' + (e && e.stack || e));
  console.log('0 passed, 1 failed');
  process.exit(1);
});
