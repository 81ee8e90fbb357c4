// A whole game in the page, as tests/web/reference_game.txt plays it: the
// menu key typed during the title (so that the hidden numbers are those of
// a pending key), the tries, the tunes heard through the audio worklet,
// the name, and then: the score table downloaded as score.wou is what the
// terminal build writes for the same game (tests/web/reference_score.wou),
// the page uses no processor while the next menu waits (measured before
// the download, which keeps the browser busy for a while), the board after
// a reload shows the stored result, and a table loaded into the page shows
// on the next board.
import assert from 'node:assert/strict';
import {existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, writeFileSync} from 'node:fs';
import {tmpdir} from 'node:os';
import {dirname, join} from 'node:path';
import {after, before, test} from 'node:test';

import {cp437, figure, launchBrowser, openPage, referenceGame, screenRows, serveSite, siteDirectory, waitForText, waitInPage,} from './support.mjs';

const here = dirname(new URL(import.meta.url).pathname);
let site;
let chromium;
let page;

// The music ticks' sample positions: tick n after a start falls on sample
// ceil(n * 2048 * rate / 1193180).
function tickSample(n, rate) { return Math.ceil((n * 2048 * rate) / 1193180); }

// The sounding stretches [from, to) of a tune's entries, in samples from
// its start, and the sample on which it stops: the first entry begins on
// tick 1, each next one where the one before ends.
function expectedSound(entries, rate) {
  const runs = [];
  let tick = 1;
  for (const [ticks, sounds] of entries) {
    if (sounds) runs.push([tickSample(tick, rate), tickSample(tick + ticks, rate)]);
    tick += ticks;
  }
  return {runs, length: tickSample(tick, rate)};
}

const kFoundNumber =
    [...Array(8).fill([[130, true], [18, false]]).flat(), [525, true], [75, false]];
const kFinale = [
  [399, false], [99, false], [85, true],  [12, false], [85, true],  [12, false], [85, true],
  [12, false],  [348, true], [49, false], [33, false], [99, false], [85, true],  [12, false],
  [85, true],   [12, false], [85, true],  [12, false], [348, true], [49, false],
];

// In the page: the captured sound cut at the renderer's starts and stops,
// each piece as its length and its stretches of non-zero samples.
function soundPieces(capture) {
  const all = new Float32Array(capture.length);
  let at = 0;
  for (const block of capture.samples) {
    all.set(block, at);
    at += block.length;
  }
  return capture.starts.map((start) => {
    const stop = capture.stops.find((s) => s >= start) ?? capture.length;
    const runs = [];
    let from = -1;
    for (let i = start; i < stop; ++i) {
      if (all[i] !== 0 && from < 0) from = i - start;
      if (all[i] === 0 && from >= 0) {
        runs.push([from, i - start]);
        from = -1;
      }
    }
    if (from >= 0) runs.push([from, stop - start]);
    return {length: stop - start, runs};
  });
}

// CPU the page and the browser use over seconds while nothing happens.
async function idleCpu(seconds) {
  const session = await page.createCDPSession();
  await session.send('Performance.enable');
  const metric = async (name) =>
      (await session.send('Performance.getMetrics')).metrics.find((m) => m.name === name).value;
  const processTimes = () => chromiumCpuSeconds(chromium.browser.process().pid);
  const script0 = await metric('ScriptDuration');
  const task0 = await metric('TaskDuration');
  const cpu0 = processTimes();
  const wall0 = Date.now();
  await new Promise((resolve) => setTimeout(resolve, seconds * 1000));
  const task1 = await metric('TaskDuration');
  const script1 = await metric('ScriptDuration');
  const cpu1 = processTimes();
  const wall = (Date.now() - wall0) / 1000;
  await session.detach();
  return {
    page: (task1 - task0) / wall,
    script: (script1 - script0) / wall,
    browser: (cpu1 - cpu0) / wall,
  };
}

// The user and system CPU seconds of the browser and all its children.
function chromiumCpuSeconds(rootPid) {
  const tick = 100;  // USER_HZ
  const children = new Map();
  const times = new Map();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      const parent = Number(fields[1]);
      times.set(Number(name), (Number(fields[11]) + Number(fields[12])) / tick);
      if (!children.has(parent)) children.set(parent, []);
      children.get(parent).push(Number(name));
    } catch {
      // the process has gone
    }
  }
  let total = 0;
  const stack = [rootPid];
  while (stack.length > 0) {
    const pid = stack.pop();
    total += times.get(pid) ?? 0;
    stack.push(...(children.get(pid) ?? []));
  }
  return total;
}

before(async () => {
  site = await serveSite(siteDirectory);
  chromium = await launchBrowser();
  page = await openPage(chromium.browser, site.url);
});

after(async () => {
  await chromium?.close();
  await site?.close();
});

test(
    'a whole game to the name, with the tunes\' lengths to the sample', {timeout: 120000},
    async () => {
      const game = referenceGame();
      await waitForText(page, 'K   E   L   V   O');  // the title
      await page.keyboard.press(game.menu);          // the first key: the sound starts
      await waitInPage(
          page,
          () => kelvoTest.sound.state() === 'running' || kelvoTest.sound.state() === 'suspended');
      await page.evaluate(() => kelvoTest.sound.capture(true));
      await waitForText(page, 'Encore  5 nombres à trouver.');

      const bravos = async () =>
          (await screenRows(page)).join('\n').split(cp437(' BRAVO !')).length - 1;
      let found = 0;
      for (const guess of game.tries) {
        await page.keyboard.type(guess);
        const before = found;
        // Wait for the answer to this try: BRAVO or a "trop" line for it.
        for (;;) {
          const rows = (await screenRows(page)).join('\n');
          found = rows.split(cp437(' BRAVO !')).length - 1;
          if (found > before || rows.includes(`${guess}   trop`)) break;
          await new Promise((resolve) => setTimeout(resolve, 20));
        }
        if (found > before && found < 5) {
          // Let the tune end before the next number, so that each sounds alone.
          await waitInPage(page, (n) => kelvoTest.sound.stops() >= n, found);
        }
      }
      assert.equal(await bravos(), 5);
      await waitForText(page, 'Mission accomplie !');
      await waitForText(page, 'Entrez votre nom : ? ', 15000);

      // The name, each key timed from its event to its pixels.
      const keysBefore = (await page.evaluate(() => kelvoTest.page.timings.keys.length));
      for (let i = 0; i < game.name.length; ++i) {
        await page.keyboard.type(game.name[i]);
        await waitForText(page, `Entrez votre nom : ? ${game.name.slice(0, i + 1)}`);
      }
      await page.keyboard.press('Enter');
      await waitInPage(page, () => kelvoTest.screen.mode().columns === 40);  // the intro again
      await waitInPage(page, () => kelvoTest.page.storing() === 0);
      const latencies = await page.evaluate(
          (from) => kelvoTest.page.timings.keys.slice(from).map(
              (k) => [k.drawn - k.key, k.painted - k.key]),
          keysBefore);
      const mean = (i) => latencies.reduce((s, l) => s + l[i], 0) / latencies.length;
      figure('key to changed canvas, mean of the name\'s keys (ms)', mean(0).toFixed(1));
      figure('key to painted frame, mean of the name\'s keys (ms)', mean(1).toFixed(1));

      // The tunes as the worklet played them.
      const rate = await page.evaluate(() => kelvoTest.sound.sampleRate());
      const pieces = await page.evaluate(`(async () => {
    const capture = await kelvoTest.sound.capture(false);
    return (${soundPieces.toString()})(capture);
  })()`);
      const tune = expectedSound(kFoundNumber, rate);
      const finale = expectedSound(kFinale, rate);
      assert.ok(pieces.length >= 5, `${pieces.length} pieces of sound`);
      for (let i = 0; i < 4; ++i) assert.deepEqual(pieces[i], tune, `tune ${i + 1}`);
      assert.deepEqual(pieces[4], finale, 'finale');
      figure('sample rate (Hz)', rate);
      figure(
          'tune after a number found, start to the stop on tick 1785 (samples)', pieces[0].length);
      figure('finale, start to the stop on tick 2007 (samples)', pieces[4].length);
      assert.deepEqual(page.errors, []);
    });

// The first seconds at the menu after a game hold the browser's own
// collections of the game's garbage (V8's memory reducer, one or two major
// GCs of some 8 ms each, landing in them or not from run to run); the menu
// waiting is measured once they are over, and those first seconds apart.
test('the page uses no processor while the menu waits', {timeout: 60000}, async () => {
  await waitForText(page, 'Jouer/', 30000);
  await waitInPage(page, () => kelvoTest.sound.state() !== 'running', undefined, 10000);
  const first = await idleCpu(5);
  figure(
      'page main thread in the menu\'s first 5 s after a game (% of a core)',
      (first.page * 100).toFixed(2));
  assert.ok(first.page < 0.01, `the page used ${(first.page * 100).toFixed(2)} % of a core`);
  await new Promise((done) => setTimeout(done, 10000));
  const cpu = await idleCpu(5);
  figure('page main thread while the menu waits (% of a core)', (cpu.page * 100).toFixed(2));
  figure('page scripts while the menu waits (% of a core)', (cpu.script * 100).toFixed(3));
  figure('whole browser while the menu waits (% of a core)', (cpu.browser * 100).toFixed(2));
  assert.ok(cpu.page < 0.01, `the page used ${(cpu.page * 100).toFixed(2)} % of a core`);
});

// Clicks selector and gives the bytes of the file it downloads as name.
async function download(selector, name) {
  const downloads = mkdtempSync(join(tmpdir(), 'kelvo340-downloads-'));
  const session = await page.createCDPSession();
  await session.send('Browser.setDownloadBehavior', {behavior: 'allow', downloadPath: downloads});
  await page.click(selector);
  const file = join(downloads, name);
  for (let i = 0; i < 100 && !existsSync(file); ++i) await new Promise((r) => setTimeout(r, 50));
  await new Promise((r) => setTimeout(r, 200));
  await session.detach();
  return readFileSync(file);
}

test('the downloaded score.wou is what the terminal build writes', async () => {
  assert.deepEqual(
      await download('#download', 'score.wou'), readFileSync(join(here, 'reference_score.wou')));
});

test('after a reload the board shows the stored result', {timeout: 60000}, async () => {
  const game = referenceGame();
  await page.reload();
  const rows = await waitForText(page, 'M E I L L E U R S', 30000);
  await waitForText(page, 'Jouer/');
  const board = await screenRows(page);
  assert.equal(board[7].slice(1, 4), ' 1 ');
  assert.equal(board[7].slice(14, 34), game.name.padEnd(20, ' '));
  const tries = ` ${game.tries.length} `;
  assert.equal(board[7].slice(49, 49 + tries.length), tries);
  assert.ok(rows.length === 50);
  const screens = process.env.KELVO_SCREENSHOT_DIR ?? join(siteDirectory, '..', 'screens');
  mkdirSync(screens, {recursive: true});
  await page.screenshot({path: join(screens, 'web-board.png')});
});

// Loads bytes into the page as a chosen file of that name.
async function upload(bytes, name = 'score.wou') {
  const path = join(mkdtempSync(join(tmpdir(), 'kelvo340-upload-')), name);
  writeFileSync(path, bytes);
  const [chooser] = await Promise.all([page.waitForFileChooser(), page.click('#load')]);
  await chooser.accept([path]);
}

const statusText = () => page.evaluate(() => document.getElementById('status').textContent);

// Waits for the page's question on replacing the kept table, answers it
// with the button of value answer, and gives the question.
async function answerReplace(answer) {
  await waitInPage(page, () => document.getElementById('replace').open);
  const question =
      await page.evaluate(() => document.getElementById('replace-question').textContent);
  await page.click(`#replace button[value="${answer}"]`);
  return question;
}

function record(name, tries) {
  const bytes = Buffer.alloc(22, 0x20);
  bytes.write(name, 0, 'latin1');
  bytes.writeInt16LE(tries, 20);
  return bytes;
}

test(
    'loading a table asks before it replaces the kept one, then offers the replaced one',
    {timeout: 60000}, async () => {
      const kept = readFileSync(join(here, 'reference_score.wou'));
      const table = Buffer.concat([record('Premier', 3), record('Second', 9)]);
      await upload(table);
      assert.match(await answerReplace('keep'), /tableau gardé \(1 résultat\).*\(2 résultats\)/);
      await waitInPage(
          page, () => document.getElementById('status').textContent.includes('annulé'));
      assert.deepEqual(await download('#download', 'score.wou'), kept, 'kept as it was');

      await upload(table);
      await answerReplace('replace');
      await waitInPage(
          page, () => document.getElementById('status').textContent.includes('chargé'));
      assert.match(await statusText(), /^score\.wou chargé \(2 résultats\)/);
      assert.deepEqual(
          await download('#status a', 'score-remplace.wou'), kept, 'the replaced table');

      await page.reload();
      await waitForText(page, 'Jouer/', 30000);
      const board = await screenRows(page);
      assert.equal(board[7].slice(14, 34), 'Premier'.padEnd(20, ' '));
      assert.equal(board[8].slice(14, 34), 'Second'.padEnd(20, ' '));
      assert.equal(board[9].trim(), '');
    });

test('a table too large for the page is refused, the kept one untouched', async () => {
  const kept = await download('#download', 'score.wou');
  const largest = Math.floor(2 ** 20 / 22) * 22;  // one block of the rewrite's copy
  await upload(Buffer.alloc(largest + 22, 0x41), 'grand.wou');
  await waitInPage(
      page, () => document.getElementById('status').textContent.includes('trop grand'));
  assert.equal(await page.evaluate(() => document.getElementById('replace').open), false);
  assert.deepEqual(await download('#download', 'score.wou'), kept);

  // The largest one is taken; then an empty one, "0 résultat".
  await upload(Buffer.concat([record('Grand', 1), Buffer.alloc(largest - 22, 0x41)]));
  await answerReplace('replace');
  await waitInPage(page, () => document.getElementById('status').textContent.includes('chargé'));
  assert.match(await statusText(), /\(47662 résultats\)/);
  await upload(Buffer.alloc(10, 0x41));
  assert.match(await answerReplace('replace'), /\(47662 résultats\).*\(0 résultat\)/);
  await waitInPage(
      page, () => document.getElementById('status').textContent.includes('(0 résultat)'));
  assert.match(await statusText(), /^score\.wou chargé \(0 résultat\)/);
  assert.deepEqual(page.errors, []);
});
