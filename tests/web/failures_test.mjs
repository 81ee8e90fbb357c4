// Every failure to start is told in French over the screen, and stays
// there whatever the player types: each file that the page carries (the
// glyph file, the .wasm packed, its unpacker) damaged or missing from it,
// a .wasm that unpacks whole but does not compile, no storage for the page
// (no IndexedDB), and the page opened from disk, where it cannot fetch the
// files that it does not carry.
import assert from 'node:assert/strict';
import {readFileSync} from 'node:fs';
import {join} from 'node:path';
import {test} from 'node:test';
import {pathToFileURL} from 'node:url';

import {browserForTests, openPage, siteDirectory, waitInPage} from './support.mjs';

const fixture = browserForTests();

// The texts of the page's failure messages that show.
const shownFailures = (page) => page.evaluate(
    () => Array.from(document.querySelectorAll('#failures p'))
              .filter((p) => !p.hidden)
              .map((p) => p.textContent.replace(/\s+/g, ' ')));

// The site's page with the text that the page carries for the file name
// (its base64) given by change(text); without it when change gives null.
// A packed file keeps the size unpacked that the page gives for it, unless
// size gives another.
function pageCarrying(name, change, size = null) {
  const page = readFileSync(join(siteDirectory, 'index.html'), 'utf8');
  const element = new RegExp(
      `(<script type="application/octet-stream" data-file="${name}"[^>]*>)([^<]*)(</script>)`);
  assert.match(page, element, `the page carries ${name}`);
  return page.replace(element, (all, start, text, end) => {
    const changed = change(text);
    const opening =
        size === null ? start : start.replace(/data-packed="\d+"/, `data-packed="${size}"`);
    return changed === null ? '' : opening + changed + end;
  });
}

// Bytes packed as one record of literals alone (what the unpacker reads
// back as they are), in base64.
function packedWhole(bytes) {
  assert.ok(bytes.length < 15);
  return Buffer.concat([Buffer.of(bytes.length << 4), bytes]).toString('base64');
}

// Opens url, its page given as page when it is given, and prepare run
// before the page's scripts; resolves to the failure shown once it shows,
// checked to stay after a key.
async function failureOf(url, {page: served = null, prepare = null} = {}) {
  // A context of its own: no service worker nor storage of another case.
  const context = await fixture.chromium.browser.createBrowserContext();
  const page = await context.newPage();
  if (served !== null) {
    await page.setRequestInterception(true);
    page.on('request', (request) => {
      if (request.isNavigationRequest())
        request.respond({status: 200, contentType: 'text/html; charset=utf-8', body: served});
      else
        request.continue();
    });
  }
  if (prepare !== null) await page.evaluateOnNewDocument(prepare);
  await page.goto(url);
  await waitInPage(
      page, () => Array.from(document.querySelectorAll('#failures p')).some((p) => !p.hidden),
      undefined, 15000);
  const shown = await shownFailures(page);
  assert.ok(
      await page.evaluate(() => !document.body.classList.contains('starting')),
      'the bar shows with the failure');
  await page.keyboard.press('j');
  await page.keyboard.press('Enter');
  await new Promise((resolve) => setTimeout(resolve, 300));
  assert.deepEqual(await shownFailures(page), shown, 'the message stays after keys');
  await context.close();
  return shown;
}

const kCases = [
  [
    'the glyph file cut short',
    {page: pageCarrying('cp437.font', (text) => Buffer.alloc(100).toString('base64'))},
    /^cp437\.font est incomplet \(100 octets au lieu de 6144\)\. .*rechargez la page/
  ],
  [
    'the glyph file missing', {page: pageCarrying('cp437.font', () => null)},
    /^cp437\.font manque dans la page\. .*rechargez la page/
  ],
  [
    'the glyph file damaged', {page: pageCarrying('cp437.font', (text) => `${text.slice(0, 99)}*`)},
    /^cp437\.font est abîmé dans la page\. .*rechargez la page/
  ],
  [
    'the .wasm damaged',
    {page: pageCarrying('kelvo340.wasm', (text) => `${text.slice(0, 4000)}AAAA`)},
    /^kelvo340\.wasm est abîmé dans la page\. .*rechargez la page/
  ],
  [
    'the .wasm whole but no program',
    {page: pageCarrying('kelvo340.wasm', () => packedWhole(Buffer.from('\0asm---')), 7)},
    /^kelvo340\.wasm n’a pas pu être lancé \(.+\)\. .*rechargez la page/
  ],
  [
    'the unpacker missing', {page: pageCarrying('unpack.wasm', () => null)},
    /^unpack\.wasm manque dans la page\. .*rechargez la page/
  ],
  [
    'the .wasm missing', {page: pageCarrying('kelvo340.wasm', () => null)},
    /^kelvo340\.wasm manque dans la page\. .*rechargez la page/
  ],
  [
    'the storage',
    {
      prepare: () => {
        Object.defineProperty(window, 'indexedDB', {value: undefined});
      },
    },
    /^Ce navigateur ne laisse pas cette page garder ses scores \(IndexedDB/,
  ],
];

test('each failure to start is told in French and stays', {timeout: 120000}, async () => {
  for (const [what, how, expected] of kCases) {
    const shown = await failureOf(fixture.site.url, how).catch((error) => {
      throw new Error(`${what}: ${error.message}`);
    });
    assert.equal(shown.length, 1, `${what}: ${shown.join(' | ')}`);
    assert.match(shown[0], expected, what);
  }
});

test('opened from disk, the page says it must be served, and how', async () => {
  const [shown] = await failureOf(pathToFileURL(join(siteDirectory, 'index.html')).href);
  assert.match(shown, /ne se lance pas depuis un fichier ouvert sur le disque/);
  assert.match(shown, /Il faut servir le dossier du site par un serveur web/);
  assert.match(shown, /scripts\/web --serve/);
  assert.match(shown, /http:\/\/127\.0\.0\.1:8340\//);
});

test('a page that starts shows no failure', async () => {
  const page = await openPage(fixture.chromium.browser, fixture.site.url);
  await waitInPage(
      page, () => kelvoTest.screen.lines((b) => String.fromCharCode(b)).join('').trim() !== '');
  assert.deepEqual(await shownFailures(page), []);
  await page.close();
});
