// The page around the program, and the entry of its scripts (ES modules:
// nothing here is global). It loads the glyph file and the program, sizes
// the screen to the window, hands key events to the program, leaving the
// browser its own keys where the screen gives them no meaning, starts the
// sound on the first key, offers the score table for download and upload,
// asks before the page is left in the middle of a game, and says in words
// why the program cannot start. A test that defines globalThis.kelvoTest
// (an object) before the page loads finds the page's parts in it.
import {assets} from './assets.js';
import {createKeypad} from './keypad.js';
import {keys, KeysRead} from './keys.js';
import {keepOffline} from './offline.js';
import {reading} from './reading.js';
import {createScores, resultCount} from './scores.js';
import {screen} from './screen.js';
import {sound} from './sound.js';
import {openStoredFolder} from './storage.js';

const kFontBytes = 6144;  // 256 glyphs of 16 rows, then 256 of 8
const canvas = document.getElementById('screen');
const status = document.getElementById('status');
const test = typeof globalThis.kelvoTest === 'object' ? globalThis.kelvoTest : null;
const never = new Promise(() => {});

let program = null;  // what the program gives connect()
let scores = null;   // the score table's storage, once connected
let keysRead = KeysRead.kNone;
let restartShownAt = null;   // while the line to start again shows: since when
const down = new Set();      // the codes of the keys held down now
let heldBefore = new Set();  // of those, the ones held since before the line showed
let firstKey = true;
const timings = {
  firstGlyph: null,
  firstGlyphPainted: null,
  keys: []
};
const decoded = [];       // for tests: the key texts of the last keys, as byte arrays
let pendingKey = null;    // the event time of the key last handed over, until it shows
let pendingTaken = null;  // when the page took it

// A page of the site opened from the disk cannot fetch the files that it
// does not carry (the audio worklet): it says that it must be served, and
// starts nothing (the page made as one file carries every file and plays).
const fromDisk = location.protocol === 'file:' && !assets.whole;
if (fromDisk) {
  document.getElementById('from-disk').hidden = false;
  showBar();
}

// Lays out the bar below the screen, which holds its place unlaid while
// the page starts (page.css).
function showBar() { document.body.classList.remove('starting'); }

// Says why the program cannot start, over the screen, until the page is
// loaded again; nothing the player types hides it.
function fail(text) {
  const failure = document.getElementById('failure');
  if (!failure.hidden || fromDisk) return;  // the first cause is the one to mend
  failure.textContent = text;
  failure.hidden = false;
  showBar();
}

screen.attach(canvas);
reading.attach(document.getElementById('reading'));
// The glyphs and the program's .wasm, which the page carries: taken at
// once, so that the program starts without waiting for a request.
let fontLoaded = false;
if (!fromDisk) {
  try {
    const bytes = assets.bytes('cp437.font');
    if (bytes.length !== kFontBytes) {
      throw new Error(`cp437.font est incomplet (${bytes.length} octets au lieu de ${
          kFontBytes}). ${assets.kServedWhole}`);
    }
    screen.setFont(bytes);
    fontLoaded = true;
  } catch (error) {
    fail(error.message);
  }
}
// Compiled on the page's thread where the browser allows it (a quick
// compile: the module is checked, each function compiled when first
// called), else beside it: the module, or a promise of it, or the error
// (reported where it is used).
function compileProgram() {
  try {
    const bytes = assets.bytes('kelvo340.wasm');
    try {
      return new WebAssembly.Module(bytes);
    } catch (error) {
      if (error instanceof WebAssembly.CompileError) throw error;
      return WebAssembly.compile(bytes);
    }
  } catch (error) {
    return error;
  }
}
const wasmCompiled = fromDisk ? null : compileProgram();

// The screen takes the largest 4:3 box of its place, which the page's
// layout gives it (beside or above the keypad when that shows).
const screenBox = document.getElementById('screen-box');
function fitScreen() {
  screen.fit(screenBox.clientWidth, screenBox.clientHeight, window.devicePixelRatio || 1);
}
// The observer's first call, before the first frame is painted, sizes it
// (asking the layout now would make the start wait for it).
new ResizeObserver(fitScreen).observe(screenBox);
window.addEventListener('resize', fitScreen);

// Timings for the performance page: the first glyph on the screen, and
// how long each key takes to change the canvas. Once the frame with the
// first glyph is painted, the rest of the page is set up (a page that
// starts hidden paints no frame: then a moment later).
const kHiddenSetUpMs = 500;
screen.onPresent(() => {
  const now = performance.now();
  if (timings.firstGlyph === null && screen.showsText()) {
    timings.firstGlyph = now;
    const hidden = setTimeout(afterFirstScreen, kHiddenSetUpMs);
    requestAnimationFrame(() => {
      timings.firstGlyphPainted = performance.now();
      clearTimeout(hidden);
      setTimeout(afterFirstScreen);
    });
  }
  if (pendingKey !== null) {
    const entry = {key: pendingKey, taken: pendingTaken, drawn: now, painted: null};
    pendingKey = null;
    timings.keys.push(entry);
    requestAnimationFrame(() => {
      entry.painted = performance.now();
    });
  }
});

const replaceDialog = document.getElementById('replace');

document.addEventListener('keyup', (event) => {
  down.delete(event.code);
  heldBefore.delete(event.code);
});
window.addEventListener('blur', () => {
  down.clear();
  heldBefore.clear();
});

document.addEventListener('keydown', (event) => {
  down.add(event.code);
  // The keys of the page's question, of its fields, and those that press
  // or leave a focused button, are theirs; the others still the game's.
  if (replaceDialog.open) return;
  const target = event.target instanceof Element ? event.target : null;
  if (target?.closest('input')) return;
  if (target?.closest('button') && ['Enter', ' ', 'Tab'].includes(event.key)) return;
  if (keys.leftToBrowser(event, keysRead)) return;
  const bytes = keys.bytesOf(event);
  if (bytes === null) return;
  event.preventDefault();
  takeKey(bytes, event);
});

// Hands the program one key, bytes, from event (a key's, or a tap's on the
// keypad or the screen).
function takeKey(bytes, event) {
  if (firstKey) {
    firstKey = false;
    status.textContent = '';
  }
  sound.start();
  if (program === null) return;
  if (restartShownAt !== null) {
    // Only a key pressed once the line shows: not the repeats of a key held
    // down, nor a key pressed before it showed whose event comes late, nor
    // the rest of a chord begun before (the C of a Ctrl+C whose Ctrl ended
    // the program).
    if (!event.repeat && event.timeStamp >= restartShownAt && heldBefore.size === 0) {
      program.restart();
    }
    return;
  }
  pendingKey = event.timeStamp;
  pendingTaken = performance.now();
  program.key(bytes);
}

// What the first screen need not wait for: the bar's layout, the keypad
// (its stored choice, its layout) and the offline copy of the site.
let keypad = null;
function afterFirstScreen() {
  if (keypad !== null) return;
  showBar();
  keypad = createKeypad({
    element: document.getElementById('keypad'),
    keysBox: document.getElementById('keypad-keys'),
    field: document.getElementById('name-field'),
    toggle: document.getElementById('keypad-toggle'),
    onLayout: fitScreen,
    type: takeKey,
    activated: () => sound.start(),
  });
  keypad.setKeysRead(keysRead);
  keepOffline();
}

// A tap on the screen is a key (a space) where any key goes on (the rules,
// the exit prompt, the line to start again) and at the intro's pauses (the
// menu takes no space); during a try or a name it only starts the sound.
canvas.addEventListener('click', (event) => {
  if (keysRead !== KeysRead.kDigits && keysRead !== KeysRead.kLine) {
    takeKey([0x20], event);
  } else {
    sound.start();
  }
});

// Leaving or reloading the page in the middle of a game or of the name
// asks first.
window.addEventListener('beforeunload', (event) => {
  if (keysRead === KeysRead.kDigits || keysRead === KeysRead.kLine) {
    event.preventDefault();
    event.returnValue = '';
  }
});

// Offers bytes for download as name.
function offerDownload(bytes, name) {
  const link = document.createElement('a');
  link.href = URL.createObjectURL(new Blob([bytes], {type: 'application/octet-stream'}));
  link.download = name;
  document.body.appendChild(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(link.href), 1000);
}

document.getElementById('download').addEventListener('click', async (event) => {
  event.currentTarget.blur();
  if (scores === null) return;
  offerDownload(await scores.read(), 'score.wou');
});

document.getElementById('load').addEventListener('click', (event) => {
  event.currentTarget.blur();
  document.getElementById('upload').click();
});

// Asks question in the page's dialog; resolves to true for replacing.
function askReplace(question) {
  document.getElementById('replace-question').textContent = question;
  replaceDialog.returnValue = '';
  replaceDialog.showModal();
  return new Promise((resolve) => {
    replaceDialog.addEventListener(
        'close', () => resolve(replaceDialog.returnValue === 'replace'), {once: true});
  });
}

document.getElementById('upload').addEventListener('change', async (event) => {
  const input = event.currentTarget;
  const file = input.files[0];
  input.value = '';
  input.blur();
  if (!file || scores === null) return;
  const kept = 'le tableau gardé reste tel quel.';
  if (file.size > scores.largest) {
    status.textContent = `${file.name} est trop grand (${file.size} octets) : la page prend un ` +
        `tableau de ${scores.largest} octets au plus (${resultCount(scores.largest)}) ; ${kept}`;
    return;
  }
  const bytes = new Uint8Array(await file.arrayBuffer());
  const stored = await scores.read();
  if (stored.length >= 22 &&
      !(await askReplace(
          `Remplacer le tableau gardé (${resultCount(stored.length)}) par ${file.name} (${
              resultCount(bytes.length)}) ? Le tableau remplacé restera à télécharger.`))) {
    status.textContent = `Chargement annulé : ${kept}`;
    return;
  }
  let replaced;
  try {
    replaced = await scores.replace(bytes);
  } catch (error) {
    status.textContent = `${file.name} n’a pas pu être chargé : ${kept}`;
    return;
  }
  status.textContent =
      `score.wou chargé (${resultCount(bytes.length)}) : il paraît au prochain tableau.`;
  if (replaced.length > 0) {
    const link = document.createElement('a');
    link.href = '#';
    link.textContent = 'Télécharger le tableau remplacé';
    link.addEventListener('click', (click) => {
      click.preventDefault();
      offerDownload(replaced, 'score-remplace.wou');
    });
    status.append(' ', link);
  }
});

// What the program's bridge (web_bridge.js) calls, as Module.kelvo.
const page = {
  screen,
  sound,
  reading,
  scores: null,
  // Called by the program once it runs: true, the page can draw, or a
  // promise that never settles, when it cannot start (the page then says
  // why).
  connect(bridge) {
    program = bridge;
    const folder = bridge.files;
    const stored = openStoredFolder(folder.directory);
    scores = createScores({
      files: {
        pull: () => stored.load().then(folder.replaceAll),
        push: () => stored.store(folder.list()),
        read: folder.read,
        write: folder.write,
        largest: folder.largest,
      },
      wake: bridge.wake,
      report: (text) => {
        status.textContent = text;
      },
    });
    page.scores = scores;
    sound.setSource({render: bridge.render, started: bridge.audioStarted});
    // The intro needs no scores: the stored ones load meanwhile, from the
    // task after the one that draws the first screen.
    setTimeout(() => scores.load().catch((error) => {
      console.warn('kelvo340: no storage:', error);
      fail(
          'Ce navigateur ne laisse pas cette page garder ses scores (IndexedDB manque ou est ' +
          'refusé : navigation privée, stockage bloqué pour ce site). Autorisez le stockage ' +
          'pour ce site, puis rechargez la page.');
    }));
    return fontLoaded ? true : never;
  },
  // Shows or hides the line that offers to start again.
  ended(shown) {
    const line = document.getElementById('ended');
    line.hidden = !shown;
    if (shown) reading.say(line.textContent, false);
    restartShownAt = shown ? performance.now() : null;
    heldBefore = shown ? new Set(down) : new Set();
  },
  keysRead(kind) {
    keysRead = kind;
    keypad?.setKeysRead(kind);
  },
  keyDecoded(text) {
    if (test === null) return;
    decoded.push(Array.from(text));
    if (decoded.length > 100) decoded.shift();
  },
};

if (test !== null) {
  Object.assign(test, {
    screen,
    sound,
    reading,
    page: {
      timings,
      decoded,
      storing: () => (scores === null ? 0 : scores.storing()),
      keysRead: () => keysRead,
    },
  });
}

// Runs the program: its module, then its .wasm, at once where the module
// is compiled and the browser lets the page's thread make its instance.
async function instantiate(imports, receive) {
  try {
    if (wasmCompiled instanceof Error) throw wasmCompiled;
    if (wasmCompiled instanceof WebAssembly.Module) {
      let instance = null;
      try {
        instance = new WebAssembly.Instance(wasmCompiled, imports);
      } catch (error) {
        if (!(error instanceof RangeError)) throw error;
      }
      if (instance !== null) {
        receive(instance, wasmCompiled);
        return;
      }
    }
    const module = await wasmCompiled;
    receive(await WebAssembly.instantiate(module, imports), module);
  } catch (error) {
    console.warn('kelvo340: the .wasm failed:', error);
    fail(
        error.message.endsWith(assets.kServedWhole) ?
            error.message :  // said by assets.js: a file that the page carries
            `kelvo340.wasm n’a pas pu être lancé (${error.message}). ${assets.kServedWhole}`);
  }
}

try {
  if (fromDisk) await never;
  const {default: createProgram} = await import('./kelvo340.js');
  createProgram({
    kelvo: page,
    print: (text) => console.log(text),
    printErr: (text) => console.warn(text),
    instantiateWasm: (imports, receive) => {
      instantiate(imports, receive);
      return {};
    },
    // The module is ready: the program runs until its first sleep.
    onRuntimeInitialized() { this._kelvo_web_run(); },
    onAbort: (what) => fail(
        `Le programme s’est arrêté sur une erreur (${what}). ` +
        'Rechargez la page pour le relancer.'),
  }).catch(() => {});  // onAbort has said why
} catch (error) {
  console.warn('kelvo340: the program\'s module failed:', error);
  fail(`kelvo340.js n’a pas pu être chargé. ${assets.kServedWhole}`);
}
