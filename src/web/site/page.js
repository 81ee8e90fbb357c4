// The page around the program: loads the glyph file, sizes the screen to
// the window, hands key events to the program, starts the sound on the
// first key, and offers the score table for download and upload. The
// program connects itself through KelvoPage.connect once it runs; kelvo
// (window.kelvo) is what the browser tests look at.
'use strict';

const KelvoPage = (() => {
  const canvas = document.getElementById('screen');
  const status = document.getElementById('status');
  const bar = document.getElementById('bar');
  let program = null;  // what the program gives connect()
  let firstKey = true;
  let storing = 0;
  const timings = {firstGlyph: null, firstGlyphPainted: null, keys: []};
  const decoded = [];  // the key texts of the last keys, as byte arrays
  let pendingKey = null;

  KelvoScreen.attach(canvas);
  KelvoReading.attach(document.getElementById('reading'));
  const fontLoaded = KelvoAssets.bytes('cp437.font').then((bytes) => KelvoScreen.setFont(bytes));

  function fitScreen() {
    const height = window.innerHeight - bar.offsetHeight;
    KelvoScreen.fit(window.innerWidth, Math.max(height, 0), window.devicePixelRatio || 1);
  }
  window.addEventListener('resize', fitScreen);
  fitScreen();

  // Timings for the performance page: the first glyph on the screen, and
  // how long each key takes to change the canvas.
  KelvoScreen.onPresent(() => {
    const now = performance.now();
    if (timings.firstGlyph === null &&
        KelvoScreen.lines((b) => (b === 32 || b === 0 ? '' : 'x')).join('') !== '') {
      timings.firstGlyph = now;
      requestAnimationFrame(() => {
        timings.firstGlyphPainted = performance.now();
      });
    }
    if (pendingKey !== null) {
      const entry = {key: pendingKey, drawn: now, painted: null};
      pendingKey = null;
      timings.keys.push(entry);
      requestAnimationFrame(() => {
        entry.painted = performance.now();
      });
    }
  });

  document.addEventListener('keydown', (event) => {
    // A key on one of the page's controls is the control's.
    if (event.target instanceof Element && event.target.closest('button, input')) return;
    const bytes = KelvoKeys.bytesOf(event);
    if (bytes === null) return;
    event.preventDefault();
    if (firstKey) {
      firstKey = false;
      status.textContent = '';
    }
    KelvoSound.start();
    if (program === null) return;
    pendingKey = event.timeStamp;
    program.key(bytes);
  });
  canvas.addEventListener('click', () => KelvoSound.start());

  document.getElementById('download').addEventListener('click', (event) => {
    event.currentTarget.blur();
    if (program === null) return;
    const bytes = program.readScores();
    const link = document.createElement('a');
    link.href = URL.createObjectURL(new Blob([bytes], {type: 'application/octet-stream'}));
    link.download = 'score.wou';
    document.body.appendChild(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 1000);
  });

  document.getElementById('load').addEventListener('click', (event) => {
    event.currentTarget.blur();
    document.getElementById('upload').click();
  });
  document.getElementById('upload').addEventListener('change', async (event) => {
    const input = event.currentTarget;
    const file = input.files[0];
    input.value = '';
    input.blur();
    if (!file || program === null) return;
    const bytes = new Uint8Array(await file.arrayBuffer());
    program.writeScores(bytes);
    status.textContent = `score.wou chargé (${Math.floor(bytes.length / 22)} résultats) : ` +
        'il paraît au prochain tableau.';
  });

  return {
    // Called by the program once it runs; resolves when the page is ready.
    connect(bridge) {
      program = bridge;
      KelvoSound.setSource({render: bridge.render, started: bridge.audioStarted});
      return fontLoaded;
    },
    // Shows or hides the line that offers to start again.
    ended(shown) {
      const line = document.getElementById('ended');
      line.hidden = !shown;
      if (shown) KelvoReading.say(line.textContent, false);
    },
    storeBegin() { storing += 1; },
    storeEnd(error) {
      storing -= 1;
      if (error) status.textContent = 'Les scores n\'ont pas pu être gardés dans le navigateur.';
    },
    storing: () => storing,
    // The program's key text of each key, the last 100 kept.
    keyDecoded(text) {
      decoded.push(text);
      if (decoded.length > 100) decoded.shift();
    },
    decoded,
    timings,
  };
})();

// The emscripten module's settings: the program prints nothing, and any
// failure of the module itself shows in the status line.
var Module = {
  wasmBinary: KelvoAssets.wasm(),  // in the one-file page; else fetched
  print: (text) => console.log(text),
  printErr: (text) => console.warn(text),
  onAbort: (what) => {
    document.getElementById('status').textContent = `Erreur du module : ${what}`;
  },
};

// What the browser tests look at.
window.kelvo = {
  screen: KelvoScreen,
  reading: KelvoReading,
  sound: KelvoSound,
  page: KelvoPage,
};
