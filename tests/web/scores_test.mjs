// One score table for every page of the site: two pages that end a game at
// the same moment both keep their result, and each board drawn after (on
// those pages and on a third) holds both. Leaving a page asks first while
// its name is being typed, and not at the menu.
import assert from 'node:assert/strict';
import {test} from 'node:test';

import {browserForTests, openPage, playToTheName, screenRows, waitForText, waitInPage} from './support.mjs';

const fixture = browserForTests();

// The names on the board that page shows.
async function boardNames(page) {
  await waitForText(page, 'Jouer/', 60000);
  return (await screenRows(page))
      .slice(7, 37)
      .map((row) => row.slice(14, 34).trim())
      .filter(Boolean);
}

// Tries to reload page; resolves to the type of the dialog it asked, or
// null when it reloaded without asking. A question is dismissed: the page
// stays.
async function reloadAsks(page) {
  const asked = new Promise((resolve) => page.once('dialog', async (dialog) => {
    resolve(dialog.type());
    await dialog.dismiss();
  }));
  const reloaded = page.reload({timeout: 5000}).then(() => null, () => 'no reload');
  return Promise.race([asked, reloaded]);
}

// Counts the page's requests that the browser keep its storage.
function countPersistRequests() {
  globalThis.kelvoTest.persistRequests = 0;
  const persist = navigator.storage.persist.bind(navigator.storage);
  navigator.storage.persist = () => {
    globalThis.kelvoTest.persistRequests += 1;
    return persist();
  };
}

test('two pages that end a game at once both keep their result', {timeout: 240000}, async () => {
  const pages = [
    await openPage(fixture.chromium.browser, fixture.site.url, countPersistRequests),
    await openPage(fixture.chromium.browser, fixture.site.url, countPersistRequests)
  ];
  const names = ['Alice', 'Bruno'];
  await Promise.all(pages.map((page) => playToTheName(page, (key) => page.keyboard.press(key))));

  // At the name prompt, leaving asks first.
  assert.equal(await reloadAsks(pages[0]), 'beforeunload');
  assert.equal(await pages[0].evaluate(() => kelvoTest.page.keysRead()), 4, 'still at the name');
  // No result stored yet: the page has not asked to keep its storage.
  assert.equal(await pages[1].evaluate(() => kelvoTest.persistRequests), 0);

  for (let i = 0; i < 2; ++i) {
    for (const c of names[i]) await pages[i].keyboard.type(c);
  }
  await Promise.all(pages.map((page) => page.keyboard.press('Enter')));
  for (const page of pages) {
    await waitInPage(page, () => kelvoTest.screen.mode().columns === 40);  // the intro again
  }
  for (const page of pages) assert.deepEqual((await boardNames(page)).sort(), names);
  // Each page, its result stored, asked once to keep the site's storage.
  for (const page of pages) assert.equal(await page.evaluate(() => kelvoTest.persistRequests), 1);

  const third = await openPage(fixture.chromium.browser, fixture.site.url);
  assert.deepEqual((await boardNames(third)).sort(), names);
  // At the menu, leaving does not ask.
  assert.equal(await reloadAsks(third), null);
  for (const page of [...pages, third]) assert.deepEqual(page.errors, []);
});

// The records of the site's score folder in the browser's storage, as every
// page of the site has kept them (database "/scores", version 21, store
// "FILE_DATA", one record per file keyed by its path), read or written in
// the page.
const kStoredRecords = `
  (mode, records) => new Promise((resolve, reject) => {
    const request = indexedDB.open('/scores', 21);
    request.onupgradeneeded = () => request.result.createObjectStore('FILE_DATA')
                                                 .createIndex('timestamp', 'timestamp');
    request.onerror = () => reject(request.error);
    request.onsuccess = () => {
      const db = request.result;
      const transaction = db.transaction('FILE_DATA', mode);
      const store = transaction.objectStore('FILE_DATA');
      const found = [];
      if (mode === 'readwrite') {
        for (const [key, bytes] of records) {
          store.put({timestamp: new Date(0), mode: 0o100666, contents: new Uint8Array(bytes)}, key);
        }
      } else {
        store.openCursor().onsuccess = (event) => {
          const cursor = event.target.result;
          if (!cursor) return;
          const value = cursor.value;
          found.push({
            key: cursor.key,
            fields: Object.keys(value).sort(),
            timestamp: value.timestamp instanceof Date,
            mode: value.mode,
            contents: value.contents instanceof Uint8Array ? Array.from(value.contents) : null,
          });
          cursor.continue();
        };
      }
      transaction.oncomplete = () => {
        db.close();
        resolve(found);
      };
      transaction.onerror = () => reject(transaction.error);
    };
  })`;

function tableRecord(name, tries) {
  const bytes = Buffer.alloc(22, 0x20);
  bytes.write(name, 0, 'latin1');
  bytes.writeInt16LE(tries, 20);
  return Array.from(bytes);
}

test(
    'the table that earlier pages of the site kept is shown, and kept the same way',
    {timeout: 240000}, async () => {
      const page = await openPage(fixture.chromium.browser, fixture.site.url);
      const older = [...tableRecord('Ancien', 2), ...tableRecord('Second', 7)];
      // A leftover of a rewrite cut short, as earlier pages could leave one.
      const leftover = tableRecord('Coupé', 1);
      await page.evaluate(`(${kStoredRecords})('readwrite', [['/scores/score.wou', ${
          JSON.stringify(older)}], ['/scores/score.new', ${JSON.stringify(leftover)}]])`);
      await playToTheName(page, (key) => page.keyboard.press(key));
      for (const c of 'Neuf') await page.keyboard.type(c);
      await page.keyboard.press('Enter');
      await waitInPage(page, () => kelvoTest.screen.mode().columns === 40);
      // The reference game's 6 tries go between the older results.
      assert.deepEqual(await boardNames(page), ['Ancien', 'Neuf', 'Second']);
      await waitInPage(page, () => kelvoTest.page.storing() === 0);

      const stored = await page.evaluate(`(${kStoredRecords})('readonly', [])`);
      assert.deepEqual(stored.map((record) => record.key), ['/scores/score.wou']);
      const [table] = stored;
      assert.deepEqual(table.fields, ['contents', 'mode', 'timestamp']);
      assert.equal(table.timestamp, true);
      assert.equal(table.mode, 0o100666);
      assert.deepEqual(
          table.contents,
          [...tableRecord('Ancien', 2), ...tableRecord('Neuf', 6), ...tableRecord('Second', 7)]);
      assert.deepEqual(page.errors, []);
      await page.close();
    });
