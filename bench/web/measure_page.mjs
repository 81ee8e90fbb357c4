// Measures the web edition in headless Chromium and prints the figures as a
// markdown table: the page's load to its first banner on the canvas beside
// a trivial page that draws one glyph on a canvas (both first visits, the
// median of many of each in turn, in the same run), the processor that the page uses at
// the name prompt while the cursor blinks (site_sizes.py gives the sizes).
// Usage: node bench/web/measure_page.mjs [SITE_DIR] (build-web/site by default)
import {mkdtempSync, rmSync, writeFileSync} from 'node:fs';
import {tmpdir} from 'node:os';
import {join, resolve} from 'node:path';

import {launchBrowser, openPage, pageCpu, playToTheName, serveSite} from '../../tests/web/support.mjs';

const kRuns = 21;  // the two pages in turn: a median of few visits is mostly noise
const kIdleSeconds = 5;
const kIdleWindows = 3;  // the median window: one stray task in one is not the prompt's
const siteDirectory = resolve(process.argv[2] ?? 'build-web/site');

// The trivial page: one glyph (an A, 8 x 16 dots) put on a canvas as the
// page's script runs, the time of it kept.
const kTrivialPage = `<!DOCTYPE html>
<html><head><link rel="icon" href="data:,"></head><body style="background:#000"><canvas id="c" width="720" height="400"></canvas><script>
const rows = [0, 0, 0x10, 0x38, 0x6c, 0xc6, 0xc6, 0xfe, 0xc6, 0xc6, 0xc6, 0xc6, 0, 0, 0, 0];
const context = document.getElementById('c').getContext('2d', {alpha: false});
const image = context.createImageData(9, 16);
const dots = new Uint32Array(image.data.buffer);
rows.forEach((bits, y) => {
  for (let x = 0; x < 9; ++x) dots[y * 9 + x] = bits & (0x80 >> x) ? 0xffaaaaaa : 0xff000000;
});
context.putImageData(image, 0, 0);
window.drawn = performance.now();
</script></body></html>`;

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

// The time from the start of a first visit of url to what drawn() gives.
async function firstVisit(browser, url, drawn) {
  const context = await browser.createBrowserContext();
  const page = await openPage(context, url);
  await page.waitForFunction(drawn, {timeout: 30000, polling: 10});
  const at = await page.evaluate(drawn);
  await context.close();
  return at;
}

const trivialDirectory = mkdtempSync(join(tmpdir(), 'kelvo340-trivial-'));
writeFileSync(join(trivialDirectory, 'index.html'), kTrivialPage);
const site = await serveSite(siteDirectory);
const trivial = await serveSite(trivialDirectory);
const chromium = await launchBrowser();
try {
  const loads = [];
  const trivialLoads = [];
  for (let i = 0; i < kRuns; ++i) {
    trivialLoads.push(await firstVisit(chromium.browser, trivial.url, () => window.drawn));
    loads.push(await firstVisit(
        chromium.browser, site.url, () => globalThis.kelvoTest.page.timings.firstGlyph));
  }
  const page = await openPage(chromium.browser, site.url);
  await playToTheName(page, (key) => page.keyboard.press(key));
  await new Promise((done) => setTimeout(done, 2000));  // the bell and the last frames
  const cpus = [];
  for (let i = 0; i < kIdleWindows; ++i) cpus.push(await pageCpu(page, kIdleSeconds));
  const cpu = median(cpus);

  const ms = (value) => `${value.toFixed(0)} ms`;
  const load = median(loads);
  const trivialLoad = median(trivialLoads);
  process.stdout.write([
    '| What | Goal | Measured |',
    '|---|---|---|',
    `| Page load to the first banner drawn on the canvas (first visit, median of ${
        kRuns}) | ≤ 2 × the trivial page | ${ms(load)} |`,
    `| A trivial page that draws one glyph on a canvas (first visit, median of ${kRuns}) | — | ${
        ms(trivialLoad)} |`,
    `| The page against the trivial one | ≤ 2 × | ${(load / trivialLoad).toFixed(1)} × |`,
    `| The page's main thread at the name prompt, the cursor blinking, over ${
        kIdleSeconds} s (median of ${kIdleWindows} windows) | ≤ 0.3 % of a core | ${
        (cpu * 100).toFixed(2)} % of a core |`,
    '',
  ].join('\n'));
} finally {
  await chromium.close();
  await site.close();
  await trivial.close();
  rmSync(trivialDirectory, {recursive: true, force: true});
}
