// Which keys the page leaves to the browser (keys.js, in node): reload,
// full screen, the developer tools, the address bar, new tabs and windows,
// closing the tab and the zoom are the browser's on every screen but the
// line input, which reads the F-keys and Ctrl with a letter and keeps
// them; the zoom keys, which give it nothing, stay the browser's there too.
// Tab, which moves the focus to the page's buttons, is the browser's at the
// menu, during a try and once the program has ended.
import assert from 'node:assert/strict';
import {test} from 'node:test';

import {keys, KeysRead} from '../../src/web/site/keys.js';

const kBrowserEverywhere = 'everywhere';
const kBrowserButLine = 'but the line';
const kBrowserToFocus = 'where the screen reads no such key';  // Tab moves the focus
const kProgram = 'program';

// [key, code, modifiers, whose]
const kCases = [
  ['F5', 'F5', [], kBrowserButLine],
  ['F5', 'F5', ['ctrl'], kBrowserButLine],
  ['F11', 'F11', [], kBrowserButLine],
  ['F12', 'F12', [], kBrowserButLine],
  ['r', 'KeyR', ['ctrl'], kBrowserButLine],
  ['R', 'KeyR', ['ctrl', 'shift'], kBrowserButLine],
  ['l', 'KeyL', ['ctrl'], kBrowserButLine],
  ['t', 'KeyT', ['ctrl'], kBrowserButLine],
  ['w', 'KeyW', ['ctrl'], kBrowserButLine],
  ['n', 'KeyN', ['ctrl'], kBrowserButLine],
  ['=', 'Equal', ['ctrl'], kBrowserEverywhere],
  ['+', 'Equal', ['ctrl', 'shift'], kBrowserEverywhere],
  ['-', 'Minus', ['ctrl'], kBrowserEverywhere],
  ['0', 'Digit0', ['ctrl'], kBrowserEverywhere],
  ['à', 'Digit0', ['ctrl'], kBrowserEverywhere],  // Ctrl+0 where 0 is shifted
  ['-', 'NumpadSubtract', ['ctrl'], kBrowserEverywhere],
  ['Tab', 'Tab', [], kBrowserToFocus],
  ['Tab', 'Tab', ['shift'], kBrowserToFocus],
  // The program's own keys.
  ['c', 'KeyC', ['ctrl'], kProgram],  // the break
  ['r', 'KeyR', [], kProgram],
  ['0', 'Digit0', [], kProgram],
  ['F1', 'F1', [], kProgram],
  ['F10', 'F10', [], kProgram],
  ['F11', 'F11', ['alt'], kProgram],
  ['r', 'KeyR', ['alt'], kProgram],
  ['Enter', 'Enter', [], kProgram],
];

function keyEvent(key, code, modifiers) {
  return {
    key,
    code,
    ctrlKey: modifiers.includes('ctrl'),
    shiftKey: modifiers.includes('shift'),
    altKey: modifiers.includes('alt'),
    metaKey: false,
    getModifierState: () => false,
  };
}

test('the browser keys are the browser\'s where the screen gives them no meaning', () => {
  for (const [key, code, modifiers, whose] of kCases) {
    const event = keyEvent(key, code, modifiers);
    for (const [name, kind] of Object.entries(KeysRead)) {
      const expected = whose === kBrowserEverywhere ||
          (whose === kBrowserButLine && kind !== KeysRead.kLine) ||
          (whose === kBrowserToFocus &&
           [KeysRead.kMenu, KeysRead.kDigits, KeysRead.kNone].includes(kind));
      assert.equal(
          keys.leftToBrowser(event, kind), expected, `${modifiers.join('+')} ${key} at ${name}`);
    }
  }
});

test('the F-keys the line input keeps give the terminal\'s bytes', () => {
  const bytes = (key) => String.fromCharCode(...keys.bytesOf(keyEvent(key, key, [])));
  assert.equal(bytes('F5'), '\x1b[15~');
  assert.equal(bytes('F11'), '\x1b[23~');
  assert.equal(bytes('F12'), '\x1b[24~');
});
