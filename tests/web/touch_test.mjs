// The page on a phone, in Chromium's phone emulation with touch: the
// keypad shows by itself, below the screen in portrait and beside it in
// landscape, nothing cut off at 360 x 640 and every key at least 44 CSS
// pixels; a tap on the screen goes on from the rules; a whole game is
// played by taps alone, the name typed through the text field that the
// name prompt focuses (an accented letter, a Backspace and the arrows in
// it), and the board shows it. Screenshots of both orientations go to the
// screens folder, for the README. On a desktop page the keypad is hidden
// until its button shows it.
import assert from 'node:assert/strict';
import {mkdirSync} from 'node:fs';
import {join} from 'node:path';
import {after, before, test} from 'node:test';

import {cp437, figure, launchBrowser, openPage, pageCpu, screenRows, serveSite, siteDirectory, waitForText, waitInPage} from './support.mjs';

const kPhone = 'Mozilla/5.0 (Linux; Android 14; Pixel 7) AppleWebKit/537.36 (KHTML, like Gecko) ' +
    'Chrome/120.0.0.0 Mobile Safari/537.36';
const kPortrait = {
  width: 360,
  height: 640,
  deviceScaleFactor: 2,
  isMobile: true,
  hasTouch: true,
  isLandscape: false
};
const kLandscape = {
  ...kPortrait,
  width: 640,
  height: 360,
  isLandscape: true
};
const kAnswered = /  \d{3}( {3}trop (grand|petit)| BRAVO !)$/;
const screens = process.env.KELVO_SCREENSHOT_DIR ?? join(siteDirectory, '..', 'screens');

let site;
let chromium;
let page;

before(async () => {
  site = await serveSite(siteDirectory);
  chromium = await launchBrowser();
  page = await openPage(chromium.browser, site.url, null, {viewport: kPortrait, userAgent: kPhone});
});

after(async () => {
  await chromium?.close();
  await site?.close();
});

// The README's pictures: the page in portrait, then in landscape.
async function screenshots() {
  await page.screenshot({path: join(screens, 'web-phone-portrait.png')});
  await page.setViewport(kLandscape);
  await waitInPage(page, () => window.innerWidth > window.innerHeight);
  await page.screenshot({path: join(screens, 'web-phone-landscape.png')});
  await page.setViewport(kPortrait);
  await waitInPage(page, () => window.innerWidth < window.innerHeight);
}

// Taps the keypad's key that types key.
async function tapKey(key) {
  const button =
      await page.waitForSelector(`#keypad-keys button[data-key="${key}"]`, {visible: true});
  await button.tap();
}

// The live region's lines that hold a try and its answer.
function answeredTries() {
  return page.evaluate(
      (pattern) => kelvoTest.reading.lines().filter((line) => new RegExp(pattern).test(line)),
      kAnswered.source);
}

// The keypad's buttons' texts.
function keypadTexts() {
  return page.$$eval('#keypad-keys button', (all) => all.map((b) => b.textContent));
}

// Where the screen, the keypad and every button lie, and the window's size.
function layout() {
  return page.evaluate(() => {
    const box = (element) => {
      const r = element.getBoundingClientRect();
      return {
        left: r.left,
        top: r.top,
        right: r.right,
        bottom: r.bottom,
        width: r.width,
        height: r.height
      };
    };
    return {
      window: {width: window.innerWidth, height: window.innerHeight},
      screen: box(document.getElementById('screen')),
      keypad: box(document.getElementById('keypad')),
      keys: Array.from(
          document.querySelectorAll('#keypad-keys button'),
          (b) => ({text: b.textContent, ...box(b)})),
      bar: Array.from(
          document.querySelectorAll('#bar > *'), (b) => ({text: b.textContent, ...box(b)})),
    };
  });
}

// Nothing of the screen, the keys and the bar lies outside the window; the
// screen is 4:3; every key is at least 44 x 44.
function assertFits(seen, name) {
  const inside = (b) => b.left >= -0.5 && b.top >= -0.5 && b.right <= seen.window.width + 0.5 &&
      b.bottom <= seen.window.height + 0.5;
  assert.ok(inside(seen.screen), `${name}: the screen is cut off: ${JSON.stringify(seen.screen)}`);
  assert.ok(Math.abs(seen.screen.width / seen.screen.height - 4 / 3) < 0.02, `${name}: not 4:3`);
  for (const key of seen.keys) {
    assert.ok(inside(key), `${name}: "${key.text}" is cut off: ${JSON.stringify(key)}`);
    assert.ok(
        key.width >= 44 && key.height >= 44,
        `${name}: "${key.text}" is ${key.width} x ${key.height}`);
  }
  for (const part of seen.bar) {
    assert.ok(inside(part), `${name}: "${part.text}" is cut off: ${JSON.stringify(part)}`);
  }
}

test('a tap on the screen goes on from the rules', {timeout: 90000}, async () => {
  await waitForText(page, 'Jouer/', 60000);
  assert.equal(await page.$eval('#keypad', (e) => e.hidden), false);
  assert.deepEqual(await keypadTexts(), ['J', 'R', 'Q']);
  await tapKey('r');
  await waitForText(page, 'presser une touche', 30000);
  await page.tap('#screen');
  await waitForText(page, 'B R U M A T O L I S', 30000);
  assert.deepEqual(page.errors, []);
});

test(
    'a whole game by taps, the name through the field, the board shows it', {timeout: 240000},
    async () => {
      await waitForText(page, 'Jouer/', 60000);
      await tapKey('j');
      await waitForText(page, 'Encore  5 nombres');
      await waitInPage(page, () => document.querySelectorAll('#keypad-keys button').length === 11);
      assert.deepEqual(
          await keypadTexts(), ['1', '2', '3', '4', '5', '6', '7', '8', '9', '0', 'Q']);

      mkdirSync(screens, {recursive: true});
      const portrait = await layout();
      assertFits(portrait, 'portrait');
      assert.ok(portrait.screen.width >= portrait.window.width - 1, 'the screen at full width');
      assert.ok(portrait.screen.bottom <= portrait.keypad.top + 0.5, 'the keypad below the screen');
      await page.setViewport(kLandscape);
      await waitInPage(page, () => window.innerWidth > window.innerHeight);
      const landscape = await layout();
      assertFits(landscape, 'landscape');
      assert.ok(
          landscape.screen.right <= landscape.keypad.left + 0.5, 'the keypad beside the screen');
      await page.setViewport(kPortrait);
      await waitInPage(page, () => window.innerWidth < window.innerHeight);

      // Each number by halves, from the answers that the live region gives.
      const keysBefore = await page.evaluate(() => kelvoTest.page.timings.keys.length);
      let tries = 0;
      for (let found = 0; found < 5; ++found) {
        let low = 100;
        let high = 999;
        for (;;) {
          const guess = String(Math.floor((low + high) / 2)).padStart(3, '0');
          const answered = (await answeredTries()).length;
          for (const digit of guess) await tapKey(digit);
          await waitInPage(
              page,
              ([pattern, n]) => kelvoTest.reading.lines()
                                    .filter((line) => new RegExp(pattern).test(line))
                                    .length > n,
              [kAnswered.source, answered]);
          const answer = (await answeredTries()).at(-1);
          assert.ok(answer.includes(`  ${guess}`), answer);
          tries += 1;
          if (answer.endsWith('BRAVO !')) break;
          if (found === 0 && tries === 3) await screenshots();
          if (answer.endsWith('trop grand')) {
            high = Number(guess) - 1;
          } else {
            low = Number(guess) + 1;
          }
        }
      }
      // From the tap's event, and from the page's taking it, to the canvas.
      const timings =
          await page.evaluate((from) => kelvoTest.page.timings.keys.slice(from), keysBefore);
      const spread = (values) => {
        values.sort((x, y) => x - y);
        const at = (q) => values[Math.floor(values.length * q)].toFixed(1);
        return `${at(0.5)}, ${at(0.9)}`;
      };
      figure(
          'tap event to changed canvas, median, 90th percentile (ms)',
          spread(timings.map((k) => k.drawn - k.key)));
      figure(
          'tap taken by the page to changed canvas, median, 90th percentile (ms)',
          spread(timings.map((k) => k.drawn - k.taken)));

      await waitForText(page, 'Entrez votre nom : ? ', 30000);
      await waitInPage(page, () => document.activeElement?.id === 'name-field');
      assert.deepEqual(
          await page.$$eval(
              '#keypad-keys button', (all) => all.map((b) => b.getAttribute('aria-label'))),
          ['Gauche', 'Droite', 'Effacer', 'Entrée']);
      await page.keyboard.type('Zoéx');
      await waitForText(page, 'Entrez votre nom : ? Zoéx');
      await page.keyboard.press('Backspace');
      await waitForText(page, 'Entrez votre nom : ? Zoé ');
      // The arrows in the field move the line's cursor: A takes the place
      // of Z (the line input types over, as on the terminal).
      for (let i = 0; i < 3; ++i) await page.keyboard.press('ArrowLeft');
      await page.keyboard.type('A');
      await waitForText(page, 'Entrez votre nom : ? Aoé');
      await tapKey('Enter');
      await waitForText(page, 'M E I L L E U R S', 60000);
      const board = await screenRows(page);
      assert.equal(board[7].slice(14, 34), cp437('Aoé').padEnd(20, ' '));
      assert.equal(board[7].slice(49, 49 + String(tries).length + 2), ` ${tries} `);

      // The menu waiting, the keypad showing its keys: no processor used.
      await waitForText(page, 'Jouer/', 30000);
      await waitInPage(page, () => kelvoTest.sound.state() !== 'running', undefined, 10000);
      const cpu = await pageCpu(page, 5);
      figure(
          'page main thread while the menu waits, the keypad shown (% of a core)',
          (cpu * 100).toFixed(2));
      assert.ok(cpu < 0.01, `the page used ${(cpu * 100).toFixed(2)} % of a core`);
      assert.deepEqual(page.errors, []);
    });

test('on a desktop page the keypad shows only when its button asks', {timeout: 90000}, async () => {
  const desktop = await openPage(chromium.browser, site.url);
  await waitForText(desktop, 'Jouer/', 60000);
  assert.equal(await desktop.$eval('#keypad', (e) => e.hidden), true);
  await desktop.click('#keypad-toggle');
  assert.equal(await desktop.$eval('#keypad', (e) => e.hidden), false);
  await desktop.click('#keypad-keys button[data-key="j"]');
  await waitForText(desktop, 'Encore  5 nombres');
  await desktop.click('#keypad-toggle');
  assert.equal(await desktop.$eval('#keypad', (e) => e.hidden), true);
  await desktop.close();
});
