// The page's half of the web platform's calls, linked into the program's
// .js by emscripten (--js-library). These run inside the module, where its
// memory is at hand, and call the page through the object
// that the page hands the module's factory as Module.kelvo (page.js); the
// page calls the program back through the exported kelvo_web_ functions.
// kelvo_page_connect, kelvo_page_sleep and kelvo_page_refresh_scores give
// the thread back to the browser (Asyncify) until their promise settles.
mergeInto(LibraryManager.library, {
  // Connects the page, which loads the score folder at directory from the
  // browser's storage; returns once the page is ready to draw: at once when
  // it is (the glyphs in hand), else after a sleep (for ever, when it cannot
  // start: the page says why). The program calls it once, and again only as
  // its sleep here ends.
  kelvo_page_connect__sig: 'vi',
  kelvo_page_connect: function(directoryText) {
    if (Module.kelvoConnected === undefined) Module.kelvoConnected = connect();
    const ready = Module.kelvoConnected;
    if (ready === true) return;
    return Asyncify.handleAsync(() => ready);

    // The page's answer: true, or a promise settled once it can draw.
    function connect() {
      const directory = UTF8ToString(directoryText);
      const kTable = 'score.wou';
      const encoder = new TextEncoder();
      // Puts bytes at name in the program's folder.
      const put = (name, bytes) => {
        const nameBytes = encoder.encode(name);
        const buffer = _kelvo_web_folder_buffer(nameBytes.length + bytes.length);
        if (buffer === 0) throw new Error(`${name} : pas de place pour ${bytes.length} octets`);
        HEAPU8.set(nameBytes, buffer);
        HEAPU8.set(bytes, buffer + nameBytes.length);
        _kelvo_web_folder_put(nameBytes.length, bytes.length);
      };
      // A Map of the folder's file names to copies of their bytes.
      const list = () => {
        const files = new Map();
        const count = _kelvo_web_folder_count();
        for (let i = 0; i < count; ++i) {
          const at = _kelvo_web_folder_bytes(i);
          files.set(
              UTF8ToString(_kelvo_web_folder_name(i)),
              HEAPU8.slice(at, at + _kelvo_web_folder_size(i)));
        }
        return files;
      };
      return Module['kelvo'].connect({
        key: (bytes) => {
          const length = Math.min(bytes.length, 64);
          HEAPU8.set(bytes.slice(0, length), _kelvo_web_key_buffer());
          _kelvo_web_key(length);
        },
        restart: () => _kelvo_web_restart(),
        wake: () => _kelvo_web_wake(),
        render: (frames) => {
          const ticked = _kelvo_web_sound_render(frames);
          if (ticked < 0) return null;
          const at = _kelvo_web_sound_samples() >> 1;
          const samples = new Float32Array(frames);
          for (let i = 0; i < frames; ++i) samples[i] = HEAP16[at + i] / 32768;
          return {samples, ticked};
        },
        audioStarted: (rate) => _kelvo_web_audio_started(rate),
        // The score folder, held in the program's memory: its files taken
        // and put back whole (the page keeps them in the browser's
        // storage), the table read and replaced.
        files: {
          directory,
          list,
          // Makes the folder hold the files of the Map, and no other.
          replaceAll: (files) => {
            const count = _kelvo_web_folder_count();
            for (let i = 0; i < count; ++i) {
              if (!files.has(UTF8ToString(_kelvo_web_folder_name(i)))) _kelvo_web_folder_remove(i);
            }
            files.forEach((bytes, name) => put(name, bytes));
          },
          read: () => list().get(kTable) || new Uint8Array(0),
          write: (bytes) => put(kTable, bytes),
          largest: _kelvo_web_largest_table(),
        },
      });
    }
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
    Module['kelvo'].screen.show(
        columns, rows, HEAPU16.subarray(first, first + columns * rows),
        all ? null : HEAP32.subarray(changed >> 2, (changed >> 2) + count), {shape, row, column});
  },

  kelvo_page_cursor: function(
      shape, row, column) { Module['kelvo'].screen.setCursor({shape, row, column}); },

  kelvo_page_bell: function() { Module['kelvo'].sound.bell(); },

  kelvo_page_ended: function(shown) { Module['kelvo'].ended(shown !== 0); },

  kelvo_page_keys_read: function(keys) { Module['kelvo'].keysRead(keys); },

  // A line of the screen's text for the live region, or the rest of the last.
  kelvo_page_say: function(
      text, length,
      continues) { Module['kelvo'].reading.say(UTF8ToString(text, length), continues !== 0); },

  // Tells the page the key text the decoder made of a key (for its tests).
  kelvo_page_key_decoded: function(
      text, length) { Module['kelvo'].keyDecoded(HEAPU8.subarray(text, text + length)); },

  kelvo_page_refresh_scores__sig: 'v',
  kelvo_page_refresh_scores:
      function() { return Asyncify.handleAsync(() => Module['kelvo'].scores.refresh()); },

  kelvo_page_lock_scores: function() { return Module['kelvo'].scores.tryLock() ? 1 : 0; },

  kelvo_page_unlock_scores: function() { Module['kelvo'].scores.unlock(); },

  kelvo_page_store_scores: function() { Module['kelvo'].scores.store(); },

  // Starts feeding the page's audio from the renderer, once the program
  // sleeps again.
  kelvo_page_play: function() { Promise.resolve().then(() => Module['kelvo'].sound.play()); },

  kelvo_page_silence: function() { Module['kelvo'].sound.silence(); },

  // Arms the silent tick's timer, replacing the one armed before.
  kelvo_page_arm_timer: function(milliseconds) {
    clearTimeout(Module.kelvoSoundTimer);
    Module.kelvoSoundTimer = setTimeout(() => _kelvo_web_sound_timer(), milliseconds);
  },

  kelvo_page_disarm_timer: function() { clearTimeout(Module.kelvoSoundTimer); },
});
