// The site kept for play offline: after one visit its service worker holds
// every file, so that with the server gone a reload draws the intro and a
// game plays; a new build of the site (another service worker, another
// cache) replaces the kept files on the next visit. The manifest makes the
// site installable: its name, its icons, standalone on black.
import assert from 'node:assert/strict';
import {execFileSync} from 'node:child_process';
import {appendFileSync, cpSync, mkdtempSync, rmSync} from 'node:fs';
import {tmpdir} from 'node:os';
import {dirname, join} from 'node:path';
import {after, before, test} from 'node:test';

import {launchBrowser, openPage, serveSite, siteDirectory, waitForText, waitInPage} from './support.mjs';

const here = dirname(new URL(import.meta.url).pathname);
const source = join(here, '..', '..', 'src', 'web');
// A copy of the site, which the second test builds anew.
const copy = mkdtempSync(join(tmpdir(), 'kelvo340-site-'));
let chromium;
let site;
let page;

// The caches' names and what the one of this build holds.
function cacheState() {
  return page.evaluate(async () => {
    const names = await caches.keys();
    const kept = names.length === 1 ? await (await caches.open(names[0])).keys() : [];
    return {names, kept: kept.map((request) => new URL(request.url).pathname)};
  });
}

// The build name that the worker of the copy holds.
function buildName() {
  const worker = execFileSync('cat', [join(copy, 'service-worker.js')], {encoding: 'utf8'});
  return worker.match(/"build": "([0-9a-f]+)"/)[1];
}

before(async () => {
  cpSync(siteDirectory, copy, {recursive: true});
  chromium = await launchBrowser();
  site = await serveSite(copy);
  page = await openPage(chromium.browser, site.url);
});

after(async () => {
  await chromium?.close();
  await site?.close();
  rmSync(copy, {recursive: true, force: true});
});

test('the manifest names the game, its icons, standalone on black', async () => {
  const manifest = await page.evaluate(async () => {
    const link = document.querySelector('link[rel="manifest"]');
    return (await fetch(link.href)).json();
  });
  assert.equal(manifest.name, 'KELVO 340');
  assert.ok(manifest.short_name.length <= 12);
  assert.equal(manifest.display, 'standalone');
  assert.equal(manifest.theme_color, '#000000');
  assert.equal(manifest.background_color, '#000000');
  const icons = await page.evaluate(
      (list) => Promise.all(list.map(async (icon) => {
        const response = await fetch(icon.src);
        const image = await createImageBitmap(await response.blob());
        return {sizes: icon.sizes, drawn: `${image.width}x${image.height}`};
      })),
      manifest.icons);
  assert.ok(icons.some((icon) => icon.drawn === '256x256'));
  for (const icon of icons) assert.equal(icon.drawn, icon.sizes);
});

test(
    'after one visit, with no server, the intro draws and a game plays', {timeout: 120000},
    async () => {
      await waitInPage(page, () => navigator.serviceWorker.controller !== null);
      const kept = await cacheState();
      assert.deepEqual(kept.names, [`kelvo340-${buildName()}`]);
      for (const name of ['/', '/sound-worklet.js'])
        assert.ok(kept.kept.includes(name), `${name} is kept`);

      await site.close();
      await page.reload();
      await waitForText(page, 'B R U M A T O L I S');
      await waitForText(page, 'Jouer/', 60000);
      await page.keyboard.press('j');
      await waitForText(page, 'Encore  5 nombres');
      await page.keyboard.type('500');
      await waitForText(page, 'Essai n°  2');
      assert.deepEqual(page.errors, []);
    });

test('a new build replaces the kept files on the next visit', {timeout: 120000}, async () => {
  const before = buildName();
  appendFileSync(join(copy, 'index.html'), '<!-- the next build -->\n');
  execFileSync(
      'python3',
      [join(source, 'make_offline.py'), join(source, 'site', 'service-worker.js'), copy]);
  assert.notEqual(buildName(), before);
  site = await serveSite(copy, new URL(page.url()).port);
  // The page is in the middle of a game, so leaving it asks: the player says yes.
  page.on('dialog', (dialog) => dialog.accept());
  await page.reload();  // the visit that finds the new worker
  await waitInPage(page, async (name) => {
    const names = await caches.keys();
    return names.length === 1 && names[0] === name;
  }, `kelvo340-${buildName()}`);
  await site.close();  // the next visit, offline, opens the new build
  await page.reload();
  assert.ok((await page.content()).includes('<!-- the next build -->'));
  await waitForText(page, 'B R U M A T O L I S');
});
