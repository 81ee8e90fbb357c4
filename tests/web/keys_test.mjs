// The page's keys give the terminal's key texts (as the program's key
// decoder makes them), and the program's ends show as on the terminal: q
// during a try gives the stop report and the exit prompt; after the
// prompt's key, and after the menu's quit, the page offers to start again.
import assert from 'node:assert/strict';
import {after, before, test} from 'node:test';

import {cp437, launchBrowser, openPage, screenRows, serveSite, siteDirectory, waitForText, waitInPage} from './support.mjs';

let site;
let chromium;
let page;

before(async () => {
  site = await serveSite(siteDirectory);
  chromium = await launchBrowser();
  page = await openPage(chromium.browser, site.url);
  await waitForText(page, 'Jouer/', 30000);
});

after(async () => {
  await chromium?.close();
  await site?.close();
});

// Presses key with the modifiers held; a key of several characters is a
// key name, a single character one that is typed.
async function press(key, modifiers = []) {
  for (const m of modifiers) await page.keyboard.down(m);
  if ([...key].length === 1 && key.charCodeAt(0) > 0x7f) {
    const session = await page.createCDPSession();
    await session.send(
        'Input.dispatchKeyEvent', {type: 'keyDown', key, text: key, unmodifiedText: key});
    await session.send('Input.dispatchKeyEvent', {type: 'keyUp', key});
    await session.detach();
  } else {
    await page.keyboard.press(key);
  }
  for (const m of [...modifiers].reverse()) await page.keyboard.up(m);
}

// The key texts the program's decoder made of the keys since from.
async function decodedSince(from) {
  await new Promise((resolve) => setTimeout(resolve, 30));
  return page.evaluate((n) => kelvoTest.page.decoded.slice(n), from);
}

const special = (code) => [0, code];
const kCases = [
  ['ArrowUp', [], [special(72)]],
  ['ArrowDown', [], [special(80)]],
  ['ArrowLeft', [], [special(75)]],
  ['ArrowRight', [], [special(77)]],
  ['Home', [], [special(71)]],
  ['End', [], [special(79)]],
  ['PageUp', [], [special(73)]],
  ['PageDown', [], [special(81)]],
  ['Insert', [], [special(82)]],
  ['Delete', [], [special(83)]],
  ['F1', [], [special(59)]],
  ['F6', [], [special(64)]],
  ['F10', [], [special(68)]],
  ['ArrowLeft', ['Control'], [special(115)]],
  ['ArrowRight', ['Control'], [special(116)]],
  ['Home', ['Control'], [special(119)]],
  ['End', ['Control'], [special(117)]],
  ['Enter', [], [[13]]],
  ['Backspace', [], [[8]]],
  ['Escape', [], [[27]]],
  ['KeyQ', ['Alt'], [special(16)]],
  ['KeyM', ['Alt'], [special(50)]],
  ['a', [], [[97]]],
  ['KeyA', ['Shift'], [[65]]],
  ['7', [], [[55]]],
  ['é', [], [[0x82]]],
  ['§', [], [[0x15]]],
  ['€', [], [special(0)]],  // not in code page 437: a key that nothing uses
];

test('keys give the terminal\'s key texts', async () => {
  for (const [key, modifiers, expected] of kCases) {
    const from = await page.evaluate(() => kelvoTest.page.decoded.length);
    await press(key, modifiers);
    // Modifiers alone are keys without a text: they end a pause, nothing more.
    const texts =
        (await decodedSince(from)).filter((t, i, all) => t.length > 0 || all.length === 1);
    assert.deepEqual(texts, expected, `${modifiers.join('+')}${modifiers.length ? '+' : ''}${key}`);
  }
  const from = await page.evaluate(() => kelvoTest.page.decoded.length);
  await page.keyboard.press('Shift');
  assert.deepEqual(await decodedSince(from), [[]], 'Shift alone');
  assert.deepEqual(page.errors, []);
});

test(
    'q during a try stops with the stop report; the exit prompt\'s key is not the key that starts again',
    {timeout: 60000}, async () => {
      await page.keyboard.press('j');
      await waitForText(page, 'Encore  5 nombres à trouver.');
      await page.keyboard.press('q');
      const rows = await waitForText(page, 'Appuyez sur une touche pour retourner au système');
      const stop =
          rows.findIndex((row) => row.startsWith(cp437('STOP dans module TEST     à l\'adresse ')));
      assert.ok(stop > 0, rows.join('\n'));
      assert.equal(rows[stop - 1].trim(), '');
      assert.equal(rows[stop + 1].trim(), '');
      assert.equal(
          rows[stop + 2].trimEnd(), cp437('Appuyez sur une touche pour retourner au système'));

      await new Promise((resolve) => setTimeout(resolve, 400));  // the prompt's short delay
      // Ctrl goes down first and ends the prompt: the C of the chord, held
      // with a key from before the line showed, does not start again.
      await press('KeyC', ['Control']);
      await waitInPage(page, () => !document.getElementById('ended').hidden);
      assert.deepEqual(await page.evaluate(() => kelvoTest.screen.mode()), {columns: 80, rows: 25});
      await new Promise((resolve) => setTimeout(resolve, 300));
      assert.equal(await page.evaluate(() => document.getElementById('ended').hidden), false);

      await page.keyboard.press('x');
      await waitInPage(page, () => document.getElementById('ended').hidden);
      await waitForText(page, 'B R U M A T O L I S');
    });

test(
    'the menu\'s quit offers to start again, on a key pressed after the line shows, never the quit key\'s repeats',
    {timeout: 60000}, async () => {
      await waitForText(page, 'Jouer/', 30000);
      await page.keyboard.down('q');
      await waitInPage(page, () => !document.getElementById('ended').hidden);
      for (let i = 0; i < 10; ++i) {
        await page.keyboard.down('q');  // the key held: its repeats
        await new Promise((resolve) => setTimeout(resolve, 30));
      }
      await page.keyboard.up('q');
      assert.equal(await page.evaluate(() => document.getElementById('ended').hidden), false);
      await page.keyboard.press('Enter');
      await waitInPage(page, () => document.getElementById('ended').hidden);
      await waitForText(page, 'B R U M A T O L I S');
      assert.deepEqual(page.errors, []);
    });
