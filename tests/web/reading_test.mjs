// The screen read aloud: the page's live region holds, line by line, what
// the program has written (the board, the menu, the rules, a try with its
// answer on one line), and the page's controls can be reached from the
// keyboard and are named.
import assert from 'node:assert/strict';
import {test} from 'node:test';

import {cp437, pageForTests, screenRows, waitForText, waitInPage} from './support.mjs';

const fixture = pageForTests();

// The region's lines in code page 437 char codes, as the screen's rows are.
async function readLines() {
  return (await fixture.page.evaluate(() => kelvoTest.reading.lines())).map(cp437);
}

// The screen's rows as they are read: frames as blanks, no outer blanks.
async function readableRows() {
  return (await screenRows(fixture.page))
      .map((row) => row.replace(/[\u0000\u00b0-\u00df]/g, ' ').trim())
      .filter((row) => row !== '');
}

// Every text row of the screen is among the region's last lines, in order.
async function assertScreenRead() {
  const rows = await readableRows();
  const lines = (await readLines()).slice(-rows.length);
  assert.deepEqual(lines.map((l) => l.trim()), rows);
}

test('the region reads the board and the menu, then the rules', {timeout: 90000}, async () => {
  const {page} = fixture;
  const region = await page.$eval(
      '#reading', (e) => ({role: e.getAttribute('role'), live: e.getAttribute('aria-live')}));
  assert.deepEqual(region, {role: 'log', live: 'polite'});
  await waitForText(page, 'Jouer/');
  await waitInPage(page, () => kelvoTest.reading.lines().some((l) => l.includes('Jouer/')));
  await assertScreenRead();

  await page.keyboard.press('r');
  await waitForText(page, 'presser une touche', 30000);
  await waitInPage(
      page, () => kelvoTest.reading.lines().some((l) => l.includes('presser une touche')));
  await assertScreenRead();
  assert.deepEqual(page.errors, []);
});

test(
    'after a try the region holds the try and its answer on the prompt\'s line', {timeout: 90000},
    async () => {
      const {page} = fixture;
      await page.keyboard.press('Space');  // leaves the rules
      await waitForText(page, 'Jouer/', 60000);
      await page.keyboard.press('j');
      await waitForText(page, 'Encore  5 nombres');
      await waitInPage(page, () => kelvoTest.reading.lines().some((l) => l.startsWith('Encore')));
      await page.keyboard.type('500');
      const answered = /  500( {3}trop (grand|petit)| BRAVO !)$/;
      await waitInPage(
          page, (pattern) => kelvoTest.reading.lines().some((l) => new RegExp(pattern).test(l)),
          answered.source);
      const line = (await readLines()).find((l) => answered.test(l));
      assert.ok(line.startsWith(cp437('Encore  5 nombres à trouver.  Essai n°  1  >  500')), line);
      assert.deepEqual(page.errors, []);
    });

test('the page\'s controls are reached by the keyboard and named', async () => {
  const {page} = fixture;
  const controls = await page.$$eval(
      'button, input:not([hidden]), [role=button]',
      // The ones that show (not those of a closed dialog or a hidden keypad).
      (all) => all.filter((e) => e.checkVisibility())
                   .map((e) => ({
                          id: e.id,
                          focusable: e.tabIndex >= 0,
                          name: (e.getAttribute('aria-label') ?? e.textContent).trim(),
                        })));
  assert.ok(controls.length >= 2);
  for (const control of controls) {
    assert.ok(control.focusable, `${control.id} is not reachable`);
    assert.notEqual(control.name, '', `${control.id} has no name`);
  }

  // During a try Tab reaches them; a digit on a focused button is still
  // the game's, Enter presses the button.
  await page.keyboard.press('Tab');
  const focused = await page.evaluate(() => document.activeElement.id);
  assert.ok(controls.some((c) => c.id === focused), `Tab went to "${focused}"`);
  await page.keyboard.type('7');
  await waitForText(page, '>  7');
  await page.focus('#keypad-toggle');
  const pressed = () => page.$eval('#keypad-toggle', (e) => e.getAttribute('aria-pressed'));
  const was = await pressed();
  await page.keyboard.press('Enter');
  assert.notEqual(await pressed(), was);
  await page.keyboard.press('Enter');
  assert.equal(await pressed(), was);
});
