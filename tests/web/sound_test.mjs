// The page's sound where the browser has no audio worklet (a page not
// served securely): the script processor plays the renderer's samples
// through the same sample queue as the worklet.
import assert from 'node:assert/strict';
import {test} from 'node:test';

import {browserForTests, openPage, waitForText, waitInPage} from './support.mjs';

const fixture = browserForTests();

test('without audio worklets the intro\'s tune sounds through the script processor', async () => {
  const page = await openPage(fixture.chromium.browser, fixture.site.url, () => {
    delete window.AudioWorkletNode;
  });
  await waitForText(page, 'B R U M A T O L I S');  // its tune plays meanwhile
  await page.keyboard.press('Shift');              // the first key: the sound starts
  await waitInPage(page, () => kelvoTest.sound.state() === 'running');
  assert.equal(await page.evaluate(() => kelvoTest.sound.output()), 'script processor');
  await page.evaluate(() => kelvoTest.sound.capture(true));
  await new Promise((resolve) => setTimeout(resolve, 800));
  const heard = await page.evaluate(async () => {
    const capture = await kelvoTest.sound.capture(false);
    let sounding = 0;
    for (const block of capture.samples) sounding += block.filter((s) => s !== 0).length;
    return {length: capture.length, sounding};
  });
  assert.ok(heard.length > 0.5 * 44100 * 0.8, `${heard.length} samples played`);
  assert.ok(heard.sounding > 0, 'the tune sounds');
  assert.deepEqual(page.errors, []);
});
