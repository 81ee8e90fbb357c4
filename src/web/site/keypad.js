// The on-screen keypad, for a device without a keyboard: buttons for the
// keys that the screen at hand reads (J, R and Q at the menu; the ten
// digits and Q during a try; one to go on where any key does), each a
// button whose text is its key, and, at the name prompt, a text field that
// takes the focus so that the device's own keyboard comes up. What is typed
// there goes to the program as typed keys: each character added (accented
// letters as UTF-8, as from a keyboard), Backspace for each one taken back
// (a word that the keyboard corrects is taken back and typed anew), and its
// other keys (Enter, the arrows, Home, End, the F-keys, Ctrl with a letter)
// as from the page's keyboard. The keypad shows by itself where the
// pointer is coarse and nothing hovers (a touch screen); the button in the
// page's bar shows or hides it on any device.
import {keys, KeysRead} from './keys.js';

const kChoiceKey = 'kelvo340.keypad';  // the player's choice, in localStorage

// The keys of each screen: [text on the button, the key it types].
const kKeys = {
  [KeysRead.kMenu]: [['J', 'j'], ['R', 'r'], ['Q', 'q']],
  [KeysRead.kDigits]: [
    ['1', '1'], ['2', '2'], ['3', '3'], ['4', '4'], ['5', '5'], ['6', '6'], ['7', '7'], ['8', '8'],
    ['9', '9'], ['0', '0'], ['Q', 'q']
  ],
  [KeysRead.kAnyKey]: [['Continuer', ' ']],
  [KeysRead.kLine]: [['←', 'ArrowLeft'], ['→', 'ArrowRight'], ['⌫', 'Backspace'], ['↵', 'Enter']],
};
// The names of the keys whose text does not say them, for screen readers.
const kNames = {
  ArrowLeft: 'Gauche',
  ArrowRight: 'Droite',
  Backspace: 'Effacer',
  Enter: 'Entrée',
};
const encoder = new TextEncoder();

// The bytes of a key by its name: a character, or a key name of keys.js.
function bytesOfKey(key) {
  return keys.bytesOf({key, shiftKey: false, altKey: false, ctrlKey: false, metaKey: false});
}

// How many characters two texts share at their start.
function sharedStart(a, b) {
  const x = [...a];
  const y = [...b];
  let n = 0;
  while (n < x.length && n < y.length && x[n] === y[n]) ++n;
  return n;
}

function storedChoice() {
  try {
    return window.localStorage.getItem(kChoiceKey);
  } catch {
    return null;  // no storage for this page: the default
  }
}

// Builds the keypad: element holds it, keysBox its buttons, field the name's
// text field, toggle is the bar's button; onLayout runs when it shows or
// hides, type(bytes, event) hands one key to the program, activated() runs
// on a tap's click (a gesture that lets the page sound).
export function createKeypad({element, keysBox, field, toggle, onLayout, type, activated}) {
  let keysRead = KeysRead.kNone;
  let sent = '';  // what of the field's text the program has been given
  const touch = window.matchMedia('(hover: none) and (pointer: coarse)');
  const choice = storedChoice();
  let shown = choice === null ? touch.matches : choice === 'shown';

  // The field shows, focused, while a line is read and the keypad shows.
  function placeField() {
    const wanted = shown && keysRead === KeysRead.kLine;
    field.parentElement.hidden = !wanted;
    if (wanted && document.activeElement !== field) {
      field.value = '';
      sent = '';
      field.focus({preventScroll: true});
    } else if (!wanted && document.activeElement === field) {
      field.blur();
    }
  }

  function show(on) {
    shown = on;
    element.hidden = !on;
    document.body.classList.toggle('with-keypad', on);
    toggle.setAttribute('aria-pressed', on ? 'true' : 'false');
    placeField();
    onLayout();
  }

  function draw() {
    const buttons = (kKeys[keysRead] ?? []).map(([text, key]) => {
      const button = document.createElement('button');
      button.type = 'button';
      button.textContent = text;
      button.dataset.key = key;
      if (key in kNames) button.setAttribute('aria-label', kNames[key]);
      if (key === 'q' && keysRead === KeysRead.kDigits) button.classList.add('stop');
      return button;
    });
    keysBox.replaceChildren(...buttons);
    keysBox.dataset.keys = String(keysRead);
  }

  // A key goes down with the pointer, as a key of a keyboard does, and
  // the tap leaves the focus where it is (in the field, at the name
  // prompt). A click that no pointer made (the keyboard's Enter or Space on
  // a focused key, a screen reader's) is the key itself; a pointer's click
  // only lets the page start its sound, which a touch's down may not.
  function press(button, event) {
    const key = button.dataset.key;
    if (key === 'Backspace' && sent !== '') {
      sent = [...sent].slice(0, -1).join('');
      field.value = sent;
    }
    if (key === 'Enter') field.value = sent = '';
    type(bytesOfKey(key), event);
  }
  keysBox.addEventListener('pointerdown', (event) => {
    const button = event.target.closest('button');
    if (button === null || !event.isPrimary) return;
    event.preventDefault();
    press(button, event);
  });
  keysBox.addEventListener('click', (event) => {
    const button = event.target.closest('button');
    if (button === null) return;
    if (event.detail === 0) {
      press(button, event);
    } else {
      activated();
    }
  });

  // What the field's text gained or lost since the last time, as keys.
  function sendField(event) {
    const now = field.value;
    const kept = sharedStart(sent, now);
    for (let i = [...sent].length - kept; i > 0; --i) type(bytesOfKey('Backspace'), event);
    for (const character of [...now].slice(kept)) {
      type(Array.from(encoder.encode(character)), event);
    }
    sent = now;
  }
  field.addEventListener('input', (event) => {
    if (!event.isComposing) sendField(event);  // a word being composed goes once it is whole
  });
  field.addEventListener('compositionend', sendField);
  // The field's keys: a character typed is the field's, which says what it
  // gained (input, above), and so is Backspace while it has something to
  // take back; every other key (Enter, the arrows, Home, End, the F-keys,
  // Ctrl with a letter) is the line's, as from the page's keyboard.
  field.addEventListener('keydown', (event) => {
    if (event.isComposing) return;
    if (event.key === 'Backspace' && !event.ctrlKey && !event.altKey && field.value !== '') return;
    const bytes = keys.bytesOf(event);
    if (bytes === null || bytes.length === 0) return;  // a dead key; a modifier alone
    const altGraph = event.getModifierState && event.getModifierState('AltGraph');
    const character =
        [...event.key].length === 1 && (altGraph || (!event.ctrlKey && !event.altKey));
    if (character) return;
    if (keys.leftToBrowser(event, keysRead)) return;
    event.preventDefault();
    if (event.key === 'Enter') field.value = sent = '';
    type(bytes, event);
  });

  toggle.addEventListener('click', () => {
    show(!shown);
    try {
      window.localStorage.setItem(kChoiceKey, shown ? 'shown' : 'hidden');
    } catch {
      // the choice lasts for this visit only
    }
  });

  draw();
  show(shown);

  return {
    // The screen at hand now reads kind of keys.
    setKeysRead(kind) {
      keysRead = kind;
      draw();
      placeField();
    },
  };
}
