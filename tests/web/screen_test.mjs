// The canvas renderer alone (screen.js on a page of its own): the 80 x 50
// mode's 8x8 glyphs with the ninth dot of the line-drawing glyphs, blinking
// colours, the cursor's two shapes, only the changed cells put on the
// canvas, blink timers only while something blinks, and the 4:3 box.
import assert from 'node:assert/strict';
import {readFileSync} from 'node:fs';
import {join} from 'node:path';
import {after, before, test} from 'node:test';
import {fileURLToPath} from 'node:url';

import {launchBrowser, programDirectory, serveSite} from './support.mjs';

let site;
let chromium;
let page;
const font = readFileSync(join(programDirectory, 'cp437.font'));

before(async () => {
  // The page's modules as written (the site carries them inside its page).
  site = await serveSite(fileURLToPath(new URL('../../src/web/site/', import.meta.url)));
  chromium = await launchBrowser();
  page = await chromium.browser.newPage();
  await page.setContent(`<canvas id="screen"></canvas>
    <script>
      // Counts the intervals that run and the rectangles put on the canvas.
      window.intervals = new Set();
      const set = window.setInterval, clear = window.clearInterval;
      window.setInterval = (f, ms) => { const id = set(f, ms); intervals.add(id); return id; };
      window.clearInterval = (id) => { intervals.delete(id); clear(id); };
      window.puts = [];
      const put = CanvasRenderingContext2D.prototype.putImageData;
      CanvasRenderingContext2D.prototype.putImageData = function (...args) {
        puts.push(args.slice(1));
        return put.apply(this, args);
      };
    </script>
    <script type="module">
      import {screen} from '${site.url}screen.js';
      window.KelvoScreen = screen;
    </script>`);
  await page.evaluate((bytes) => {
    KelvoScreen.setFont(new Uint8Array(bytes));
    KelvoScreen.attach(document.getElementById('screen'));
  }, Array.from(font));
});

after(async () => {
  await chromium?.close();
  await site?.close();
});

// Shows cells, a map of index to [glyph, foreground], on a blank screen of
// columns x rows (all cells drawn), with the cursor.
function showScreen(columns, rows, cells, cursor = {
  shape: 0,
  row: 1,
  column: 1
}) {
  return page.evaluate((columns, rows, cells, cursor) => {
    const source = new Uint16Array(columns * rows).fill(32 | (7 << 8));
    for (const [index, [glyph, foreground]] of Object.entries(cells)) {
      source[index] = glyph | (foreground << 8);
    }
    KelvoScreen.show(columns, rows, source, null, cursor);
  }, columns, rows, cells, cursor);
}

// The canvas's pixels of a cell as rows of 0 (black) and 1 (anything else).
function cellDots(column, row, width, height) {
  return page.evaluate((x, y, w, h) => {
    const data = document.getElementById('screen').getContext('2d').getImageData(x, y, w, h).data;
    const out = [];
    for (let j = 0; j < h; ++j) {
      let line = '';
      for (let i = 0; i < w; ++i)
        line += data[(j * w + i) * 4 + 3] &&
                (data[(j * w + i) * 4] || data[(j * w + i) * 4 + 1] || data[(j * w + i) * 4 + 2]) ?
            '1' :
            '0';
      out.push(line);
    }
    return out;
  }, (column - 1) * width, (row - 1) * height, width, height);
}

// The font's dots of glyph as the renderer should draw them: 9 dots a row,
// the ninth repeating the eighth for 0xC0 to 0xDF, each stretch times.
function expectedDots(glyph, height, stretch = 1) {
  const offset = height === 8 ? 4096 + glyph * 8 : glyph * 16;
  const rows = [];
  for (let y = 0; y < height; ++y) {
    const bits = font[offset + y];
    let line = '';
    for (let x = 0; x < 9; ++x) {
      const on =
          x < 8 ? (bits & (0x80 >> x)) !== 0 : glyph >= 0xc0 && glyph <= 0xdf && (bits & 1) !== 0;
      line += (on ? '1' : '0').repeat(stretch);
    }
    rows.push(line);
  }
  return rows;
}

test('80 x 50 draws the 8x8 glyphs in 9-dot cells; line drawing joins', async () => {
  await showScreen(80, 50, {0: [0xc4, 15], 1: [0x41, 15], 2: [0xb3, 15]});
  assert.deepEqual(await cellDots(1, 1, 9, 8), expectedDots(0xc4, 8));
  assert.deepEqual(await cellDots(2, 1, 9, 8), expectedDots(0x41, 8));
  assert.deepEqual(await cellDots(3, 1, 9, 8), expectedDots(0xb3, 8));
  assert.ok(expectedDots(0xc4, 8).some((line) => line.endsWith('11')), '─ reaches the ninth dot');
});

test('40 columns draw each glyph twice as wide', async () => {
  await showScreen(40, 25, {41: [0x42, 3]});
  assert.deepEqual(await cellDots(2, 2, 18, 16), expectedDots(0x42, 16, 2));
});

test('a blinking colour blinks, and the blink timer runs only while one shows', async () => {
  await showScreen(80, 25, {0: [0xdb, 16 + 4]});  // a full block, red, blinking
  assert.equal(await page.evaluate(() => intervals.size), 1);
  const seen = new Set();
  for (let i = 0; i < 12; ++i) {
    seen.add((await cellDots(1, 1, 9, 16)).join('').includes('1') ? 'on' : 'off');
    await new Promise((resolve) => setTimeout(resolve, 60));
  }
  assert.deepEqual([...seen].sort(), ['off', 'on']);
  await showScreen(80, 25, {0: [0xdb, 4]});
  assert.equal(await page.evaluate(() => intervals.size), 0);
  assert.deepEqual(await cellDots(1, 1, 9, 16), expectedDots(0xdb, 16));
});

test(
    'the cursor is an underline or a block over its cell, in its colour, blinking with no timer',
    async () => {
      await showScreen(80, 25, {81: [0x41, 14]});  // row 2, column 2: an A in yellow
      // The cursor's box in the canvas's dots, its colour, and whether it blinks.
      const cursor = (shape, rows = 25) => page.evaluate((shape, rows) => {
        KelvoScreen.setCursor({shape, row: 2, column: 2});
        const element = document.getElementById('cursor');
        if (element.hidden) return null;
        const frame = document.getElementById('screen').getBoundingClientRect();
        const box = element.getBoundingClientRect();
        const dots = (value, size, full) => Math.round((value * full) / size);
        return {
          left: dots(box.left - frame.left, frame.width, 720),
          top: dots(box.top - frame.top, frame.height, 400),
          width: dots(box.width, frame.width, 720),
          height: dots(box.height, frame.height, 400),
          colour: element.style.background,
          blinks: element.getAnimations().some((a) => a.playState === 'running'),
        };
      }, shape, rows);
      const yellow = 'rgb(255, 255, 85)';
      assert.deepEqual(
          await cursor(1),
          {left: 9, top: 16 + 13, width: 9, height: 2, colour: yellow, blinks: true});
      assert.deepEqual(
          await cursor(2), {left: 9, top: 16, width: 9, height: 16, colour: yellow, blinks: true});
      await showScreen(80, 50, {81: [0x41, 7]});
      assert.deepEqual(
          await cursor(1, 50),
          {left: 9, top: 8 + 6, width: 9, height: 2, colour: 'rgb(170, 170, 170)', blinks: true});
      assert.equal(await cursor(0), null);
      // Hidden, its blink is paused too: it would run on the page's thread.
      assert.equal(
          await page.evaluate(
              () => document.getElementById('cursor').getAnimations().some(
                  (a) => a.playState === 'running')),
          false);
      // The canvas keeps the glyph alone, and no timer runs for the cursor.
      await page.evaluate(() => KelvoScreen.setCursor({shape: 1, row: 2, column: 2}));
      assert.deepEqual(await cellDots(2, 2, 9, 8), expectedDots(0x41, 8));
      assert.equal(await page.evaluate(() => intervals.size), 0);
      await page.evaluate(() => KelvoScreen.setCursor({shape: 0, row: 1, column: 1}));
    });

test('only the changed cells are put on the canvas', async () => {
  await showScreen(80, 25, {});
  const puts = await page.evaluate(() => {
    puts.length = 0;
    const source = new Uint16Array(80 * 25).fill(32 | (7 << 8));
    source[85] = 0x41 | (2 << 8);
    KelvoScreen.show(80, 25, source, [85], {shape: 0, row: 1, column: 1});
    KelvoScreen.show(80, 25, source, [], {shape: 0, row: 1, column: 1});  // nothing changed
    return puts;
  });
  assert.deepEqual(puts, [[0, 0, 5 * 9, 1 * 16, 9, 16]]);
});

// The start draws two blank screens (the text mode set, then cleared)
// before the first glyph: over a black canvas they put nothing on it, but a
// blank screen after text must still clear it.
test('a blank screen over a black canvas puts nothing; after text it clears it', async () => {
  const blank = (columns) => page.evaluate((columns) => {
    puts.length = 0;
    KelvoScreen.show(
        columns, 25, new Uint16Array(columns * 25).fill(32 | (7 << 8)), null,
        {shape: 0, row: 1, column: 1});
    return puts.length;
  }, columns);
  await showScreen(80, 25, {85: [0x41, 2]});
  assert.deepEqual(await cellDots(6, 2, 9, 16), expectedDots(0x41, 16));
  assert.equal(await blank(80), 1, 'the text cleared');
  assert.deepEqual(await cellDots(6, 2, 9, 16), Array(16).fill('0'.repeat(9)));
  assert.equal(await blank(80), 0, 'black already');
  assert.equal(await blank(40), 0, 'black already, in another mode');
  // The next glyph draws on black.
  await page.evaluate(() => {
    const source = new Uint16Array(40 * 25).fill(32 | (7 << 8));
    source[0] = 0x41 | (7 << 8);
    KelvoScreen.show(40, 25, source, [0], {shape: 0, row: 1, column: 1});
  });
  assert.deepEqual(await cellDots(1, 1, 18, 16), expectedDots(0x41, 16, 2));
  assert.deepEqual(await cellDots(2, 1, 18, 16), Array(16).fill('0'.repeat(18)));
});

test('the screen fits the window at 4:3, by whole pixels where there is room', async () => {
  const fit = (w, h, ratio) => page.evaluate((w, h, r) => KelvoScreen.fit(w, h, r), w, h, ratio);
  assert.deepEqual(await fit(2400, 1700, 1), {boxWidth: 2160, boxHeight: 1600, whole: true});
  assert.deepEqual(await fit(1440, 900, 2), {boxWidth: 2160, boxHeight: 1600, whole: true});
  assert.deepEqual(await fit(1280, 766, 1), {boxWidth: 1021, boxHeight: 765, whole: false});
  assert.deepEqual(await fit(800, 1000, 1), {boxWidth: 800, boxHeight: 600, whole: false});
});
