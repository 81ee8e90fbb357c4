// The whole game as one file (build-web/kelvo340.html, beside the site):
// opened by its file:// address it plays the reference game to the board,
// keeps the result in the browser's storage over a reload, and asks for
// no file but itself.
import assert from 'node:assert/strict';
import {readFileSync, statSync} from 'node:fs';
import {join} from 'node:path';
import {after, before, test} from 'node:test';
import {pathToFileURL} from 'node:url';
import {gzipSync} from 'node:zlib';

import {assertBoardHolds, figure, launchBrowser, openPage, playToTheName, siteDirectory, waitForText} from './support.mjs';

const singleFile = join(siteDirectory, '..', 'kelvo340.html');
let chromium;

before(async () => {
  chromium = await launchBrowser();
});
after(async () => {
  await chromium?.close();
});

test('from disk, a whole game to the board, and nothing fetched', {timeout: 180000}, async () => {
  const url = pathToFileURL(singleFile).href;
  const page = await chromium.browser.newPage();
  await page.evaluateOnNewDocument(() => {
    globalThis.kelvoTest = {};
  });
  const others = [];
  page.on('request', (request) => {
    if (request.url() !== url && !/^(data|blob):/.test(request.url())) others.push(request.url());
  });
  page.errors = [];
  page.on('pageerror', (error) => page.errors.push(error.message));
  await page.goto(url);
  const game = await playToTheName(page, (key) => page.keyboard.press(key));
  for (const c of game.name) await page.keyboard.type(c);
  await page.keyboard.press('Enter');
  await assertBoardHolds(page, game);

  await page.reload();  // the result was kept in the browser's storage
  await waitForText(page, 'Jouer/', 60000);
  await assertBoardHolds(page, game);
  assert.deepEqual(others, []);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('the one file is small', () => {
  const bytes = readFileSync(singleFile);
  figure('one file (bytes)', statSync(singleFile).size);
  figure('one file gzipped (bytes)', gzipSync(bytes).length);
  assert.ok(bytes.length < 2_000_000, `the one file is ${bytes.length} bytes`);
});
