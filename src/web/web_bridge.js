// The page's half of the web platform's calls, linked into the program's
// .js by emscripten (--js-library). These run inside the module, where its
// file system and memory are at hand, and call the page's scripts
// (KelvoPage, KelvoScreen, KelvoSound, KelvoReading); the page calls the program back
// through the exported kelvo_web_ functions. kelvo_page_connect and
// kelvo_page_sleep give the thread back to the browser (Asyncify) until
// their promise settles.
mergeInto(LibraryManager.library, {
  // Mounts the browser's storage at directory, loads what it holds, and
  // connects the page; returns once the page has its font.
  kelvo_page_connect__deps: ['$FS', '$IDBFS'],
  kelvo_page_connect__sig: 'vi',
  kelvo_page_connect: function(directoryText) {
    return Asyncify.handleAsync(async () => {
      const directory = UTF8ToString(directoryText);
      const scoreFile = directory + '/score.wou';
      FS.mkdir(directory);
      FS.mount(IDBFS, {}, directory);
      await new Promise((resolve) => FS.syncfs(true, (error) => {
        if (error) console.warn('kelvo340: the stored scores could not be read:', error);
        resolve();
      }));
      Module.kelvoStore = () => {
        KelvoPage.storeBegin();
        FS.syncfs(false, (error) => KelvoPage.storeEnd(error));
      };
      await KelvoPage.connect({
        key: (bytes) => {
          const length = Math.min(bytes.length, 64);
          HEAPU8.set(bytes.slice(0, length), _kelvo_web_key_buffer());
          _kelvo_web_key(length);
        },
        render: (frames) => {
          const ticked = _kelvo_web_sound_render(frames);
          if (ticked < 0) return null;
          const at = _kelvo_web_sound_samples() >> 1;
          const samples = new Float32Array(frames);
          for (let i = 0; i < frames; ++i) samples[i] = HEAP16[at + i] / 32768;
          return {samples, ticked};
        },
        audioStarted: (rate) => _kelvo_web_audio_started(rate),
        readScores: () => {
          try {
            return FS.readFile(scoreFile);
          } catch (error) {
            return new Uint8Array(0);
          }
        },
        writeScores: (bytes) => {
          const loaded = directory + '/score.load';
          FS.writeFile(loaded, bytes);
          FS.rename(loaded, scoreFile);
          Module.kelvoStore();
        },
      });
    });
  },

  // Sleeps until kelvo_page_wake or milliseconds pass (for ever when negative).
  kelvo_page_sleep__sig: 'vd',
  kelvo_page_sleep: function(milliseconds) {
    return Asyncify.handleAsync(async () => {
      await new Promise((resolve) => {
        const timer = milliseconds >= 0 ? setTimeout(resolve, milliseconds) : null;
        Module.kelvoWake = () => {
          if (timer !== null) clearTimeout(timer);
          resolve();
        };
      });
      Module.kelvoWake = null;
    });
  },

  kelvo_page_wake: function() {
    if (Module.kelvoWake) Module.kelvoWake();
  },

  kelvo_page_now: function() { return performance.now(); },

  // Draws the count cells of changed, or all of them, and the cursor.
  kelvo_page_show: function(columns, rows, cells, all, changed, count, shape, row, column) {
    const first = cells >> 1;
    KelvoScreen.show(
        columns, rows, HEAPU16.subarray(first, first + columns * rows),
        all ? null : HEAP32.subarray(changed >> 2, (changed >> 2) + count), {shape, row, column});
  },

  kelvo_page_cursor: function(shape, row, column) { KelvoScreen.setCursor({shape, row, column}); },

  kelvo_page_bell: function() { KelvoSound.bell(); },

  kelvo_page_ended: function(shown) { KelvoPage.ended(shown !== 0); },

  // A line of the screen's text for the live region, or the rest of the last.
  kelvo_page_say: function(
      text, length, continues) { KelvoReading.say(UTF8ToString(text, length), continues !== 0); },

  // Tells the page the key text the decoder made of a key (for its tests).
  kelvo_page_key_decoded: function(
      text, length) { KelvoPage.keyDecoded(Array.from(HEAPU8.subarray(text, text + length))); },

  // Writes the score folder back to the browser's storage.
  kelvo_page_store_scores: function() { Module.kelvoStore(); },

  // Starts feeding the page's audio from the renderer, once the program
  // sleeps again.
  kelvo_page_play: function() { Promise.resolve().then(() => KelvoSound.play()); },

  kelvo_page_silence: function() { KelvoSound.silence(); },

  // Arms the silent tick's timer, replacing the one armed before.
  kelvo_page_arm_timer: function(milliseconds) {
    clearTimeout(Module.kelvoSoundTimer);
    Module.kelvoSoundTimer = setTimeout(() => _kelvo_web_sound_timer(), milliseconds);
  },

  kelvo_page_disarm_timer: function() { clearTimeout(Module.kelvoSoundTimer); },
});
