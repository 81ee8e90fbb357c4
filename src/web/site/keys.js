// The keyboard: turns the browser's key events into the bytes that an xterm
// sends for the same keys, so that the program's own key decoder gives them
// the same key texts as on a terminal: Enter 13, Backspace DEL (read as 8),
// Tab 9, Shift+Tab CSI Z, Esc, the arrows, Home, End, Page Up and Down, Ins
// and Del with xterm's modifier parameter (Ctrl+Left is CSI 1;5D), F1 to
// F12, Ctrl with a letter as its control byte (Ctrl+C is 3, the break), Alt
// with a letter as ESC and the letter, and typed characters as UTF-8 (the
// decoder turns them into their code page 437 bytes). A key that gives no
// code (Shift, Ctrl or Alt alone, Caps Lock) is an empty key: it ends a
// pause and enters no queue.
// What the screen at hand reads of the keys, as the program tells the page
// (the numbers of its KeysRead): nothing, any key, the menu's letters, the
// digits of a try, a line of text.
export const KeysRead = Object.freeze({kNone: 0, kAnyKey: 1, kMenu: 2, kDigits: 3, kLine: 4});

export const keys = (() => {
  const kEsc = 0x1b;
  const kCsiFinals = {
    ArrowUp: 'A',
    ArrowDown: 'B',
    ArrowRight: 'C',
    ArrowLeft: 'D',
    Home: 'H',
    End: 'F',
  };
  const kSs3Finals = {F1: 'P', F2: 'Q', F3: 'R', F4: 'S'};
  const kTildeNumbers = {
    Insert: 2,
    Delete: 3,
    PageUp: 5,
    PageDown: 6,
    F5: 15,
    F6: 17,
    F7: 18,
    F8: 19,
    F9: 20,
    F10: 21,
    F11: 23,
    F12: 24,
  };
  const kNoCode = new Set([
    'Shift',
    'Control',
    'Alt',
    'AltGraph',
    'CapsLock',
    'NumLock',
    'ScrollLock',
    'OS',
    'ContextMenu',
    'Pause',
    'PrintScreen',
  ]);
  const encoder = new TextEncoder();

  function ascii(text) { return Array.from(text, (c) => c.charCodeAt(0)); }

  // xterm's modifier parameter: 1 + Shift 1 + Alt 2 + Ctrl 4.
  function modifier(event) {
    return 1 + (event.shiftKey ? 1 : 0) + (event.altKey ? 2 : 0) + (event.ctrlKey ? 4 : 0);
  }

  function isCharacter(key) { return [...key].length === 1; }

  // The bytes of event's key: an array (empty for a key that gives no
  // code), or null for an event that is no key of the program's (a dead
  // key waiting for its letter, a key with the system's Meta).
  function bytesOf(event) {
    const key = event.key;
    if (event.metaKey || key === 'Dead' || key === 'Process' || key === 'Unidentified') return null;
    if (kNoCode.has(key)) return [];
    const m = modifier(event);
    if (key in kCsiFinals) {
      return [kEsc, ...ascii(m === 1 ? `[${kCsiFinals[key]}` : `[1;${m}${kCsiFinals[key]}`)];
    }
    if (key in kSs3Finals) {
      return [kEsc, ...ascii(m === 1 ? `O${kSs3Finals[key]}` : `[1;${m}${kSs3Finals[key]}`)];
    }
    if (key in kTildeNumbers) {
      const n = kTildeNumbers[key];
      return [kEsc, ...ascii(m === 1 ? `[${n}~` : `[${n};${m}~`)];
    }
    switch (key) {
      case 'Enter':
        return [13];
      case 'Backspace':
        return [0x7f];
      case 'Tab':
        return event.shiftKey ? [kEsc, ...ascii('[Z')] : [9];
      case 'Escape':
        return [kEsc];
    }
    if (!isCharacter(key)) return [];
    // AltGr comes as Ctrl and Alt together on some systems: a typed character.
    const altGraph = event.getModifierState && event.getModifierState('AltGraph');
    const typed = altGraph || event.ctrlKey === event.altKey;
    if (!typed && event.ctrlKey) {
      const code = key.toUpperCase().charCodeAt(0);
      return code >= 0x40 && code <= 0x5f ? [code & 0x1f] : [];
    }
    const utf8 = Array.from(encoder.encode(key));
    return !typed && event.altKey ? [kEsc, ...utf8] : utf8;
  }

  // The browser's own keys: reload (F5, Ctrl+R), full screen (F11), the
  // developer tools (F12), the address bar (Ctrl+L), a new tab or window
  // (Ctrl+T, Ctrl+N), closing the tab (Ctrl+W), and the zoom (Ctrl with =,
  // +, - or 0, by the key's place too, for layouts where 0 is shifted).
  const kBrowserFKeys = new Set(['F5', 'F11', 'F12']);
  const kBrowserLetters = new Set(['r', 'l', 't', 'n', 'w']);
  const kZoomKeys = new Set(['=', '+', '-', '_', '0']);
  const kZoomCodes =
      new Set(['Equal', 'Minus', 'Digit0', 'NumpadAdd', 'NumpadSubtract', 'Numpad0']);

  // Whether event is a browser key that the screen, reading keys as
  // keysRead, leaves to the browser: all of them but where a line is
  // typed, which reads the F-keys and Ctrl with a letter as keys of the
  // line (the zoom keys give it nothing, so they stay the browser's). Tab
  // and Shift+Tab, which move the focus to the page's buttons, are the
  // browser's where the screen reads no such key: at the menu, during a
  // try and once the program has ended.
  function leftToBrowser(event, keysRead) {
    const ctrlOnly = event.ctrlKey && !event.altKey && !event.metaKey;
    if (ctrlOnly && (kZoomKeys.has(event.key) || kZoomCodes.has(event.code))) return true;
    if (event.key === 'Tab' && !event.ctrlKey && !event.altKey && !event.metaKey) {
      return keysRead === KeysRead.kMenu || keysRead === KeysRead.kDigits ||
          keysRead === KeysRead.kNone;
    }
    if (keysRead === KeysRead.kLine) return false;
    if (kBrowserFKeys.has(event.key)) return event.key === 'F5' || !(event.ctrlKey || event.altKey);
    return ctrlOnly && kBrowserLetters.has(event.key.toLowerCase());
  }

  return {bytesOf, leftToBrowser};
})();
