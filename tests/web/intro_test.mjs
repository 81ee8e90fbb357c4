// The page loads and draws the intro as the PC's 40-column mode does: the
// first letter of the maker's label, dot for dot, is the font's glyph in
// its colour, each dot two pixels wide, on black.
import assert from 'node:assert/strict';
import {mkdirSync, readdirSync, readFileSync, statSync} from 'node:fs';
import {join} from 'node:path';
import {test} from 'node:test';
import {gzipSync} from 'node:zlib';

import {browserForTests, figure, openPage, programDirectory, siteDirectory, waitForText} from './support.mjs';

const fixture = browserForTests();

test('the intro\'s first glyph is the font\'s, twice as wide, in its colour', async () => {
  const page = await openPage(fixture.chromium.browser, fixture.site.url);
  const rows = await waitForText(page, 'B R U M A T O L I S');
  const mode = await page.evaluate(() => kelvoTest.screen.mode());
  assert.deepEqual(mode, {columns: 40, rows: 25});

  const row = rows.findIndex((r) => r.includes('B R U M')) + 1;
  const column = rows[row - 1].indexOf('B') + 1;
  const cell = await page.evaluate((r, c) => kelvoTest.screen.cell(r, c), row, column);
  assert.equal(cell.glyph, 'B'.charCodeAt(0));

  // The cell's pixels on the canvas, 18 x 16 of the 720 x 400 frame.
  const pixels = await page.evaluate((r, c) => {
    const canvas = document.getElementById('screen');
    const data = canvas.getContext('2d').getImageData((c - 1) * 18, (r - 1) * 16, 18, 16).data;
    return Array.from(data);
  }, row, column);
  const palette = await page.evaluate(() => kelvoTest.screen.kPalette);
  const font = readFileSync(join(programDirectory, 'cp437.font'));
  const rgb = (abgr) => [abgr & 0xff, (abgr >> 8) & 0xff, (abgr >> 16) & 0xff, 255];
  const ink = rgb(palette[cell.foreground & 15]);
  const black = rgb(palette[0]);
  let lit = 0;
  for (let y = 0; y < 16; ++y) {
    const bits = font[cell.glyph * 16 + y];
    for (let x = 0; x < 18; ++x) {
      const dot = Math.floor(x / 2);
      const on = dot < 8 && (bits & (0x80 >> dot)) !== 0;
      const at = (y * 18 + x) * 4;
      assert.deepEqual(pixels.slice(at, at + 4), on ? ink : black, `dot ${x},${y}`);
      if (on) lit += 1;
    }
  }
  assert.ok(lit > 20, 'the glyph has dots');
  assert.deepEqual(page.errors, []);

  const timings = await page.evaluate(() => kelvoTest.page.timings);
  await waitForText(page, 'K   E   L   V   O');  // the title, for the README's picture
  const screens = process.env.KELVO_SCREENSHOT_DIR ?? join(siteDirectory, '..', 'screens');
  mkdirSync(screens, {recursive: true});
  await page.screenshot({path: join(screens, 'web-title.png')});
  figure('page load to first banner drawn (ms)', timings.firstGlyph.toFixed(0));
  figure('page load to first banner painted (ms)', timings.firstGlyphPainted.toFixed(0));
  await page.close();
});

// Watches, from before the page's scripts run, when the bar is first laid
// out (the body's "starting" class goes), and the screen's size then, as
// the page last fitted it (the style that the next fit replaced, when a
// fit follows in the same task).
function watchTheBar() {
  const seen = {shownAt: null, startedHidden: false, screenThen: null};
  globalThis.kelvoTest.bar = seen;
  const sizeOf = (css) => {
    const probe = document.createElement('div');
    probe.style.cssText = css ?? '';
    return [probe.style.width, probe.style.height];
  };
  let waitingForFit = false;
  new MutationObserver((records) => {
    for (const record of records) {
      const canvas = document.getElementById('screen');
      if (record.target === document.body && seen.shownAt === null &&
          !document.body.classList.contains('starting')) {
        seen.shownAt = performance.now();
        seen.startedHidden = (record.oldValue ?? '').split(' ').includes('starting');
        seen.screenThen = sizeOf(canvas.style.cssText);
        waitingForFit = true;
      } else if (waitingForFit && record.target === canvas && record.attributeName === 'style') {
        seen.screenThen = sizeOf(record.oldValue);
        waitingForFit = false;
      }
    }
    waitingForFit = false;
  })
      .observe(
          document, {subtree: true, attributeFilter: ['class', 'style'], attributeOldValue: true});
}

test('the bar is laid out once the first screen is drawn, in the place it held', async () => {
  const page = await openPage(fixture.chromium.browser, fixture.site.url, watchTheBar);
  await waitForText(page, 'B R U M A T O L I S');
  await page.waitForFunction(() => kelvoTest.bar.shownAt !== null, {timeout: 10000});
  await new Promise((resolve) => setTimeout(resolve, 300));  // the layout that follows
  const seen = await page.evaluate(() => kelvoTest.bar);
  const firstGlyph = await page.evaluate(() => kelvoTest.page.timings.firstGlyph);
  assert.ok(seen.startedHidden, 'the page starts with its bar not laid out');
  assert.ok(
      seen.shownAt >= firstGlyph,
      `the bar at ${seen.shownAt} ms, the first glyph at ${firstGlyph} ms`);
  // The default window is wide, so the screen's height is what the bar
  // leaves it: it stays as it was when the bar's buttons show.
  const screenNow = await page.evaluate(() => {
    const canvas = document.getElementById('screen');
    return [canvas.style.width, canvas.style.height];
  });
  assert.deepEqual(screenNow, seen.screenThen);
  const bar = await page.evaluate(() => {
    const element = document.getElementById('bar');
    return {visibility: getComputedStyle(element).contentVisibility, text: element.innerText};
  });
  assert.equal(bar.visibility, 'visible');
  assert.match(bar.text, /Télécharger score\.wou/);
  assert.deepEqual(page.errors, []);
  await page.close();
});

// A page that starts in a hidden tab paints no frame: the bar, the keypad
// and the offline copy are set up all the same, a moment after the first
// glyph.
test('a page that paints no frame sets up the rest all the same', async () => {
  const page = await openPage(fixture.chromium.browser, fixture.site.url, () => {
    window.requestAnimationFrame = () => 0;  // as in a hidden tab: never called
  });
  await waitForText(page, 'B R U M A T O L I S');
  // Polled by a timer: puppeteer's default polling waits for frames too.
  await page.waitForFunction(
      () => !document.body.classList.contains('starting'), {timeout: 5000, polling: 50});
  const {firstGlyph, firstGlyphPainted} = await page.evaluate(() => kelvoTest.page.timings);
  assert.ok(firstGlyph !== null && firstGlyphPainted === null);
  assert.deepEqual(page.errors, []);
  await page.close();
});

// The page's script runs as the parser reaches it, not as a module: a name
// that it declares loosely would land on the window. Started without the
// test's object, the page has the globals of an empty page, and no hooks.
test('the page sets no global, and without a test no hooks', async () => {
  const page = await fixture.chromium.browser.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  // What the page gains, but for the bindings that puppeteer itself adds.
  const names = () => Object.getOwnPropertyNames(globalThis)
                          .filter((name) => !/^(puppeteer_|__aria)/.test(name))
                          .sort();
  // A page of the site without a script: the icon.
  await page.goto(new URL('kelvo340-48.png', fixture.site.url).href);
  const empty = await page.evaluate(names);
  await page.goto(fixture.site.url);
  // The bar shows once the frame with the first glyph is painted.
  await page.waitForFunction(() => !document.body.classList.contains('starting'), {timeout: 30000});
  const started = await page.evaluate(names);
  assert.deepEqual(started.filter((name) => !empty.includes(name)), []);
  assert.equal(await page.evaluate(() => typeof globalThis.kelvoTest), 'undefined');
  assert.deepEqual(errors, []);
  await page.close();
});

test('the site is small', () => {
  const size = (name) => statSync(join(siteDirectory, name)).size;
  const files = readdirSync(siteDirectory);
  const total = files.reduce((sum, name) => sum + size(name), 0);
  const zipped = files.reduce(
      (sum, name) => sum + gzipSync(readFileSync(join(siteDirectory, name))).length, 0);
  const wasm = readFileSync(join(programDirectory, 'kelvo340.wasm'));
  figure('.wasm size (bytes)', wasm.length);
  figure('.wasm gzipped (bytes)', gzipSync(wasm).length);
  figure('total download (bytes)', total);
  figure('total download gzipped (bytes)', zipped);
  assert.ok(total < 2_000_000, `the site is ${total} bytes`);
});
