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

test('two pages that end a game at once both keep their result', {timeout: 240000}, async () => {
  const pages = [
    await openPage(fixture.chromium.browser, fixture.site.url),
    await openPage(fixture.chromium.browser, fixture.site.url)
  ];
  const names = ['Alice', 'Bruno'];
  await Promise.all(pages.map((page) => playToTheName(page, (key) => page.keyboard.press(key))));

  // At the name prompt, leaving asks first.
  assert.equal(await reloadAsks(pages[0]), 'beforeunload');
  assert.equal(await pages[0].evaluate(() => kelvoTest.page.keysRead()), 4, 'still at the name');

  for (let i = 0; i < 2; ++i) {
    for (const c of names[i]) await pages[i].keyboard.type(c);
  }
  await Promise.all(pages.map((page) => page.keyboard.press('Enter')));
  for (const page of pages) {
    await waitInPage(page, () => kelvoTest.screen.mode().columns === 40);  // the intro again
  }
  for (const page of pages) assert.deepEqual((await boardNames(page)).sort(), names);

  const third = await openPage(fixture.chromium.browser, fixture.site.url);
  assert.deepEqual((await boardNames(third)).sort(), names);
  // At the menu, leaving does not ask.
  assert.equal(await reloadAsks(third), null);
  for (const page of [...pages, third]) assert.deepEqual(page.errors, []);
});
