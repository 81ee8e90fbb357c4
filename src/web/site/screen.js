// The screen: draws the console's cells on a canvas as the PC's VGA text
// modes do. The canvas holds the 720 x 400 dots of the PC's frame: 80
// columns of 9-dot cells, or 40 columns of 18 (each glyph really twice as
// wide), 25 rows of the 8x16 font or 50 rows of the 8x8 one. The ninth dot
// of a cell is blank, except for the line-drawing glyphs 0xC0 to 0xDF, which
// repeat their eighth so that lines join. Only the cells that changed are
// drawn; blinking colours redraw only their own cells, from a timer that
// runs only while something on the screen blinks. The cursor is not drawn
// into the canvas: it is an element laid over its cell, in the cell's
// colour, whose blink the browser's compositor runs (an animation of its
// opacity), so that a blinking cursor costs the page's thread nothing.
export const screen = (() => {
  const kWidth = 720;
  const kHeight = 400;
  // The PC's 16 text colours, as 0xAABBGGRR for the canvas's bytes.
  const kPalette = [
    0x000000,
    0xaa0000,
    0x00aa00,
    0xaaaa00,
    0x0000aa,
    0xaa00aa,
    0x0055aa,
    0xaaaaaa,
    0x555555,
    0xff5555,
    0x55ff55,
    0xffff55,
    0x5555ff,
    0xff55ff,
    0x55ffff,
    0xffffff,
  ].map((bgr) => (0xff000000 | bgr) >>> 0);
  // VGA blinks text every 16 frames and the cursor every 8, at 70 frames a second.
  const kBlinkMs = (16 * 1000) / 70;
  const kCursorMs = (8 * 1000) / 70;

  let canvas = null;
  let cursorElement = null;  // over the canvas, in a frame of the canvas's size
  let cursorBlink = null;    // its animation, from the first time it shows
  let context = null;
  let image = null;
  let dots = null;  // Uint32Array over image's pixels
  // A new image's dots are 0, a transparent black that the opaque canvas
  // shows black: black already, with nothing to fill.
  let dotsBlack = true;    // every one of them black
  let canvasBlack = true;  // the canvas shows black only (an opaque one starts so)
  let font16 = null;       // 256 glyphs of 16 rows, a byte a row
  let font8 = null;        // 256 glyphs of 8 rows
  const blank16 = new Array(256).fill(false);  // glyphs without a dot, in each font
  const blank8 = new Array(256).fill(false);
  let columns = 80;
  let rows = 25;
  let cells = new Uint16Array(columns * rows);  // glyph | foreground << 8 | background << 13
  let cursor = {shape: 0, row: 1, column: 1};   // shape: 0 hidden, 1 underline, 2 block
  let blinkOn = true;
  let blinkTimer = null;
  let blinkingCells = 0;  // of cells, those whose text blinks
  const listeners = [];

  // Takes the glyph file: 256 glyphs of 16 rows, then 256 of 8 rows. A
  // glyph is blank when its rows, read four at a time, are all 0.
  function setFont(bytes) {
    const aligned = bytes.byteOffset % 4 === 0 ? bytes : bytes.slice();
    font16 = aligned.subarray(0, 4096);
    font8 = aligned.subarray(4096, 6144);
    const words = new Uint32Array(aligned.buffer, aligned.byteOffset, 6144 / 4);
    for (let glyph = 0; glyph < 256; ++glyph) {
      const at16 = glyph * 4;
      const at8 = 1024 + glyph * 2;
      blank16[glyph] = (words[at16] | words[at16 + 1] | words[at16 + 2] | words[at16 + 3]) === 0;
      blank8[glyph] = (words[at8] | words[at8 + 1]) === 0;
    }
  }

  // Draws into the canvas element, which goes into a frame of its size with
  // the cursor's element.
  function attach(element) {
    canvas = element;
    const frame = document.createElement('div');
    frame.style.position = 'relative';
    frame.style.display = 'inline-block';
    canvas.style.display = 'block';
    canvas.replaceWith(frame);
    frame.append(canvas);
    cursorElement = document.createElement('div');
    cursorElement.id = 'cursor';
    cursorElement.hidden = true;
    cursorElement.style.position = 'absolute';
    cursorElement.style.pointerEvents = 'none';
    frame.append(cursorElement);
    canvas.width = kWidth;
    canvas.height = kHeight;
    context = canvas.getContext('2d', {alpha: false});
    image = context.createImageData(kWidth, kHeight);
    // An opaque canvas starts black, as the image's dots do (dotsBlack).
    dots = new Uint32Array(image.data.buffer);
  }

  function cellWidth() { return kWidth / columns; }
  function cellHeight() { return kHeight / rows; }

  // The rows of dots of glyph in the current mode's font, 8 dots each.
  function glyphRow(glyph, y) {
    return rows === 50 ? font8[glyph * 8 + y] : font16[glyph * 16 + y];
  }

  // Writes one cell's dots into the frame.
  function paintCell(index) {
    dotsBlack = false;
    const value = cells[index];
    const glyph = value & 0xff;
    const foreground = (value >> 8) & 0x1f;
    const background = kPalette[(value >> 13) & 0x7];
    const ink = foreground >= 16 && !blinkOn ? background : kPalette[foreground & 0x0f];
    const width = cellWidth();
    const height = cellHeight();
    const stretch = width / 9;
    const left = (index % columns) * width;
    const top = Math.floor(index / columns) * height;
    const lineDrawing = glyph >= 0xc0 && glyph <= 0xdf;
    for (let y = 0; y < height; ++y) {
      const bits = glyphRow(glyph, y);
      let at = (top + y) * kWidth + left;
      for (let x = 0; x < 9; ++x) {
        const set = x < 8 ? (bits & (0x80 >> x)) !== 0 : lineDrawing && (bits & 1) !== 0;
        const colour = set ? ink : background;
        for (let s = 0; s < stretch; ++s) dots[at++] = colour;
      }
    }
  }

  // Puts the given cells' dots on the canvas.
  function present(indexes) {
    if (indexes === null || indexes.length > 200) {
      context.putImageData(image, 0, 0);
      canvasBlack = dotsBlack;
    } else {
      canvasBlack = false;
      const width = cellWidth();
      const height = cellHeight();
      for (const index of indexes) {
        context.putImageData(
            image, 0, 0, (index % columns) * width, Math.floor(index / columns) * height, width,
            height);
      }
    }
    for (const listener of listeners) listener();
  }

  const blinks = (cell) => ((cell >> 8) & 0x1f) >= 16;

  // Starts or stops the timers so that they run only while needed.
  function updateTimers() {
    if (blinkingCells > 0 && blinkTimer === null) {
      blinkTimer = setInterval(() => {
        blinkOn = !blinkOn;
        redraw((i) => blinks(cells[i]));
      }, kBlinkMs);
    } else if (blinkingCells === 0 && blinkTimer !== null) {
      clearInterval(blinkTimer);
      blinkTimer = null;
      blinkOn = true;
    }
  }

  // Repaints the cells for which wanted(index) holds.
  function redraw(wanted) {
    const indexes = [];
    for (let i = 0; i < cells.length; ++i) {
      if (wanted(i)) {
        paintCell(i);
        indexes.push(i);
      }
    }
    if (indexes.length > 0) present(indexes);
  }

  // Lays the cursor's element over its cell: an underline (the cell's two
  // rows above the last of the 8x16 font, its last two of the 8x8 one) or
  // a block, in the cell's colour. A cursor that moves or changes shows at
  // once, its blink starting again.
  function placeCursor(moved) {
    const shown = cursor.shape !== 0 && cursor.row >= 1 && cursor.row <= rows;
    cursorElement.hidden = !shown;
    if (!shown) {
      cursorBlink?.pause();
      return;
    }
    const column = Math.min(cursor.column, columns);
    const height = cellHeight();
    const from = cursor.shape === 2 ? 0 : height - (height === 16 ? 3 : 2);
    const to = height === 16 && cursor.shape === 1 ? height - 1 : height;
    const top = (cursor.row - 1) * height + from;
    const style = cursorElement.style;
    style.left = `${((column - 1) * 100) / columns}%`;
    style.width = `${100 / columns}%`;
    style.top = `${(top * 100) / kHeight}%`;
    style.height = `${((to - from) * 100) / kHeight}%`;
    const foreground = (cells[(cursor.row - 1) * columns + column - 1] >> 8) & 0x0f;
    const abgr = kPalette[foreground];
    style.background = `rgb(${abgr & 0xff}, ${(abgr >> 8) & 0xff}, ${(abgr >> 16) & 0xff})`;
    if (cursorBlink === null) {
      // On for 8 frames, off for 8; paused while the cursor is hidden (a
      // hidden element's animation would run on the page's thread).
      cursorBlink = cursorElement.animate(
          [{opacity: 1}, {opacity: 1, offset: 0.5}, {opacity: 0, offset: 0.5}, {opacity: 0}],
          {duration: 2 * kCursorMs, iterations: Infinity});
    }
    if (moved) cursorBlink.currentTime = 0;
    if (cursorBlink.playState !== 'running') cursorBlink.play();
  }

  function sameCursor(a, b) {
    return a.shape === b.shape && a.row === b.row && a.column === b.column;
  }

  // Shows, hides or moves the cursor.
  function setCursor(newCursor) {
    const moved = !sameCursor(cursor, newCursor);
    cursor = newCursor;
    placeCursor(moved);
  }

  // Brings the canvas up to date: source holds the mode's cells, changed
  // the indexes of those that changed, or null when all did.
  function show(newColumns, newRows, source, changed, newCursor) {
    const resized = newColumns !== columns || newRows !== rows;
    if (resized) {
      columns = newColumns;
      rows = newRows;
      cells = new Uint16Array(columns * rows);
    }
    const moved = resized || !sameCursor(cursor, newCursor);
    cursor = newCursor;
    let indexes;
    if (changed === null || resized) {
      cells.set(source);
      indexes = null;
      // Black first: a blank glyph on black (most of a screen) is then done.
      if (!dotsBlack) dots.fill(kPalette[0]);
      dotsBlack = true;
      const blank = rows === 50 ? blank8 : blank16;
      blinkingCells = 0;
      for (let i = 0; i < cells.length; ++i) {
        const cell = cells[i];
        if ((cell & 0x1000) !== 0) ++blinkingCells;  // blinks(cell), at every cell
        if (!blank[cell & 0xff] || (cell >> 13) !== 0) paintCell(i);
      }
      // A black screen over a black canvas: nothing to put on it.
      if (dotsBlack && canvasBlack) indexes = [];
    } else {
      indexes = Array.from(changed);
      for (const index of indexes) {
        blinkingCells += (blinks(source[index]) ? 1 : 0) - (blinks(cells[index]) ? 1 : 0);
        cells[index] = source[index];
        paintCell(index);
      }
    }
    if (indexes === null || indexes.length > 0) present(indexes);
    placeCursor(moved);
    updateTimers();
  }

  // Sizes the canvas to the largest 4:3 box that fits width x height (CSS
  // pixels, ratio device pixels to each). Whole device pixels per dot
  // where the box allows 3 x 4 of them (the frame's 720 x 400 dots at 4:3
  // are 2160 x 1600 device pixels) or a multiple; below that, the nearest
  // dot for each device pixel.
  function fit(width, height, ratio) {
    const deviceWidth = Math.floor(width * ratio);
    const deviceHeight = Math.floor(height * ratio);
    const whole =
        Math.min(Math.floor(deviceWidth / (3 * kWidth)), Math.floor(deviceHeight / (4 * kHeight)));
    let boxWidth;
    let boxHeight;
    if (whole >= 1) {
      boxWidth = 3 * kWidth * whole;
      boxHeight = 4 * kHeight * whole;
    } else {
      boxWidth = Math.min(deviceWidth, Math.floor((deviceHeight * 4) / 3));
      boxHeight = Math.floor((boxWidth * 3) / 4);
    }
    canvas.style.width = `${boxWidth / ratio}px`;
    canvas.style.height = `${boxHeight / ratio}px`;
    return {boxWidth, boxHeight, whole: whole >= 1};
  }

  // Whether a cell shows a glyph other than a blank one (0 or a space).
  function showsText() {
    for (let i = 0; i < cells.length; ++i) {
      const glyph = cells[i] & 0xff;
      if (glyph !== 0 && glyph !== 32) return true;
    }
    return false;
  }

  // The screen's text, a string a row, as Unicode (for tests and tools).
  function lines(toUnicode) {
    const out = [];
    for (let r = 0; r < rows; ++r) {
      let line = '';
      for (let c = 0; c < columns; ++c) line += toUnicode(cells[r * columns + c] & 0xff);
      out.push(line);
    }
    return out;
  }

  return {
    kWidth,
    kHeight,
    kPalette,
    setFont,
    attach,
    show,
    setCursor,
    lines,
    showsText,
    fit,
    mode: () => ({columns, rows}),
    cell: (row, column) => {
      const value = cells[(row - 1) * columns + (column - 1)];
      return {glyph: value & 0xff, foreground: (value >> 8) & 0x1f};
    },
    glyphRows: (glyph, height) => Array.from(
        height === 8 ? font8.subarray(glyph * 8, glyph * 8 + 8) :
                       font16.subarray(glyph * 16, glyph * 16 + 16)),
    onPresent: (listener) => listeners.push(listener),
  };
})();
