// What the web tests share: a static server for the built site
// on the loopback address, and headless Chromium (Debian's, found on PATH)
// driven by puppeteer-core, with a fresh profile for every run.
import assert from 'node:assert/strict';
import {execFileSync} from 'node:child_process';
import {mkdtempSync, readFileSync, rmSync, statSync} from 'node:fs';
import {createServer} from 'node:http';
import {tmpdir} from 'node:os';
import {dirname, extname, join, normalize} from 'node:path';
import {after, before} from 'node:test';
import puppeteer from 'puppeteer-core';

const kTypes = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.wasm': 'application/wasm',
  '.font': 'application/octet-stream',
  '.webmanifest': 'application/manifest+json',
  '.png': 'image/png',
};

// Serves directory on 127.0.0.1 at port (a free one by default); resolves
// to { url, port, close }. close() also ends the connections kept open.
export function serveSite(directory, port = 0) {
  const server = createServer((request, response) => {
    const path = normalize(decodeURIComponent(new URL(request.url, 'http://x').pathname));
    const file = join(directory, path.endsWith('/') ? `${path}index.html` : path);
    try {
      if (!file.startsWith(directory) || !statSync(file).isFile()) throw new Error('none');
      response.writeHead(200, {
        'Content-Type': kTypes[extname(file)] ?? 'application/octet-stream',
        'Cache-Control': 'no-store',
        // Pages of tests of their own (about:blank) import the site's modules.
        'Access-Control-Allow-Origin': '*',
      });
      response.end(readFileSync(file));
    } catch {
      response.writeHead(404);
      response.end();
    }
  });
  return new Promise((resolve) => {
    server.listen(port, '127.0.0.1', () => {
      resolve({
        url: `http://127.0.0.1:${server.address().port}/`,
        port: server.address().port,
        close: () => new Promise((done) => {
          server.close(done);
          server.closeAllConnections();
        }),
      });
    });
  });
}

// The chromium on PATH.
function findChromium() {
  for (const name of ['chromium', 'chromium-browser']) {
    try {
      return execFileSync('sh', ['-c', `command -v ${name}`], {encoding: 'utf8'}).trim();
    } catch {
      // try the next name
    }
  }
  throw new Error('chromium not found on PATH: run scripts/install-deps web');
}

// Starts headless Chromium with a fresh profile; resolves to { browser, close }.
export async function launchBrowser({downloads} = {}) {
  const profile = mkdtempSync(join(tmpdir(), 'kelvo340-chromium-'));
  const args = [
    '--headless',
    '--disable-gpu',
    '--disable-quic',
    '--no-first-run',
    '--disable-background-networking',
    '--disable-component-update',
    '--disable-sync',
    `--user-data-dir=${profile}`,
    '--window-size=1280,800',
  ];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({
    executablePath: findChromium(),
    ignoreDefaultArgs: true,
    args,
    defaultViewport: {width: 1280, height: 800},
    pipe: true,
  });
  return {
    browser,
    close: async () => {
      await browser.close();
      rmSync(profile, {recursive: true, force: true});
      if (downloads) rmSync(downloads, {recursive: true, force: true});
    },
  };
}

// The built site: KELVO_SITE_DIR, or build-web/site beside the sources.
export const siteDirectory =
    process.env.KELVO_SITE_DIR ?? new URL('../../build-web/site/', import.meta.url).pathname;
// What the site's page carries inside it, as the build made it (the
// program's .wasm, the glyph file): KELVO_PROGRAM_DIR, or build-web/program.
export const programDirectory =
    process.env.KELVO_PROGRAM_DIR ?? new URL('../../build-web/program/', import.meta.url).pathname;

// Code page 437 bytes of the program's texts, as a string of char codes.
const kCp437 = {
  'é': 0x82,
  'è': 0x8a,
  'à': 0x85,
  '°': 0xf8,
  'ç': 0x87,
  'ê': 0x88,
  '§': 0x15
};
export function cp437(text) {
  return Array.from(text, (c) => String.fromCharCode(kCp437[c] ?? c.charCodeAt(0))).join('');
}

// Opens a page of the site, with the page's test hooks on (kelvoTest in
// the page); page errors fail the test that looks at them. prepare, when
// given, runs in the page before its scripts (to take something away);
// emulate, when given, is the device the page emulates (puppeteer's
// page.emulate: viewport and user agent).
export async function openPage(browser, url, prepare = null, emulate = null) {
  const page = await browser.newPage();
  if (emulate !== null) await page.emulate(emulate);
  await page.evaluateOnNewDocument(() => {
    globalThis.kelvoTest = {};
  });
  if (prepare !== null) await page.evaluateOnNewDocument(prepare);
  page.errors = [];
  page.on('pageerror', (error) => page.errors.push(error.message));
  page.on('console', (message) => {
    if (['error', 'warn', 'warning'].includes(message.type())) {
      process.stderr.write(`page: ${message.text()}\n`);
    }
  });
  await page.goto(url);
  return page;
}

// The screen's rows as strings of code page 437 char codes.
export function screenRows(page) {
  return page.evaluate(() => kelvoTest.screen.lines((b) => String.fromCharCode(b)));
}

// Waits until the screen shows text (UTF-8, turned into code page 437)
// somewhere; resolves to the rows.
export async function waitForText(page, text, timeout = 30000) {
  const wanted = cp437(text);
  const until = Date.now() + timeout;
  for (;;) {
    const rows = await screenRows(page);
    if (rows.some((row) => row.includes(wanted))) return rows;
    if (Date.now() > until) {
      throw new Error(`"${text}" not on the screen:\n${rows.join('\n')}`);
    }
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

// Waits until predicate(page state) is true in the page.
export async function waitInPage(page, predicate, argument, timeout = 30000) {
  await page.waitForFunction(predicate, {timeout, polling: 50}, argument);
}

// Prints a measured figure for the performance page.
export function figure(name, value) { process.stdout.write(`figure: ${name}: ${value}\n`); }

// For a test file: serves the site and starts a fresh browser before its
// tests, closes both after them. The fields of the object returned (site,
// chromium) are set once the tests run.
export function browserForTests() {
  const fixture = {site: null, chromium: null};
  before(async () => {
    fixture.site = await serveSite(siteDirectory);
    fixture.chromium = await launchBrowser();
  });
  after(async () => {
    await fixture.chromium?.close();
    await fixture.site?.close();
  });
  return fixture;
}

// For a test file: serves the site and opens one page of it in a fresh
// browser before its tests, closes both after them. The fields of the
// object returned (site, chromium, page) are set once the tests run.
export function pageForTests() {
  const fixture = {site: null, chromium: null, page: null};
  before(async () => {
    fixture.site = await serveSite(siteDirectory);
    fixture.chromium = await launchBrowser();
    fixture.page = await openPage(fixture.chromium.browser, fixture.site.url);
  });
  after(async () => {
    await fixture.chromium?.close();
    await fixture.site?.close();
  });
  return fixture;
}

// The game that the tests play (reference_game.txt): the menu key, the
// tries, the name.
export function referenceGame() {
  const here = dirname(new URL(import.meta.url).pathname);
  const game = {tries: []};
  for (const line of readFileSync(join(here, 'reference_game.txt'), 'utf8').split('\n')) {
    const [keyword, word] = line.trim().split(/\s+/);
    if (keyword === 'menu') game.menu = word;
    if (keyword === 'try') game.tries.push(word.padStart(3, '0'));
    if (keyword === 'name') game.name = word;
  }
  return game;
}

// Plays the reference game from the title to the name's prompt: the menu
// key typed during the title, then each try once the one before has its
// answer. press(key) sends one key, as a key or as a tap.
export async function playToTheName(page, press) {
  const game = referenceGame();
  await waitForText(page, 'K   E   L   V   O');
  await press(game.menu);
  await waitForText(page, 'Encore  5 nombres à trouver.');
  const count = async (text) => (await screenRows(page)).join('\n').split(cp437(text)).length - 1;
  for (const guess of game.tries) {
    const found = await count(' BRAVO !');
    for (const digit of guess) await press(digit);
    for (;;) {
      const rows = (await screenRows(page)).join('\n');
      if (rows.split(cp437(' BRAVO !')).length - 1 > found || rows.includes(`${guess}   trop`))
        break;
      await new Promise((resolve) => setTimeout(resolve, 20));
    }
  }
  await waitForText(page, 'Entrez votre nom : ? ', 30000);
  return game;
}

// Waits for the board after a game and checks that its first row is the
// reference game's result.
export async function assertBoardHolds(page, game) {
  await waitForText(page, 'M E I L L E U R S', 60000);
  const board = await screenRows(page);
  assert.equal(board[7].slice(14, 34), game.name.padEnd(20, ' '));
  assert.equal(board[7].slice(49, 49 + 3), ` ${game.tries.length} `);
}

// The share of a core that the page's main thread uses over seconds.
export async function pageCpu(page, seconds) {
  const session = await page.createCDPSession();
  await session.send('Performance.enable');
  const task = async () => (await session.send('Performance.getMetrics'))
                               .metrics.find((m) => m.name === 'TaskDuration')
                               .value;
  const task0 = await task();
  const wall0 = Date.now();
  await new Promise((done) => setTimeout(done, seconds * 1000));
  const used = (await task()) - task0;
  const wall = (Date.now() - wall0) / 1000;
  await session.detach();
  return used / wall;
}
