// The audio worklet: plays the blocks of samples that the page posts, in
// order, and reports how many it has played every 1024 frames while the
// context runs, so that the page keeps its lead. It fills with silence when it runs dry. For tests
// it can keep a copy of what it played and the places where the renderer started and stopped.
'use strict';

class KelvoOutput extends AudioWorkletProcessor {
  constructor() {
    super();
    this.queue = [];
    this.offset = 0;
    this.played = 0;
    this.epoch = 0;
    this.unreported = 0;
    this.captured = null;  // { samples: [Float32Array], length, starts: [], stops: [] }
    this.port.onmessage = (event) => this.receive(event.data);
  }

  receive(message) {
    if (message.flush) {
      const tail = this.fadeOut();
      this.queue = tail === null ? [] : [tail];
      this.offset = 0;
      // The fade is not the new epoch's: once it has played, the count is 0.
      this.played = tail === null ? 0 : -tail.samples.length;
      this.epoch = message.epoch;
    } else if (message.samples) {
      if (message.epoch === this.epoch) this.queue.push(message);
    } else if (message.capture !== undefined) {
      const captured = this.captured;
      this.captured = message.capture ? {samples: [], length: 0, starts: [], stops: []} : null;
      this.port.postMessage({capture: captured});
    }
  }

  // What a flush leaves to play: the next millisecond of what was queued,
  // falling to silence along a raised cosine, so that a stop never steps
  // from the wave to zero. Null when nothing was queued.
  fadeOut() {
    const length = Math.max(1, Math.round(sampleRate / 1000));
    const samples = new Float32Array(length);
    let filled = 0;
    let index = 0;
    let offset = this.offset;
    while (filled < length && index < this.queue.length) {
      const queued = this.queue[index].samples;
      while (filled < length && offset < queued.length) samples[filled++] = queued[offset++];
      index += 1;
      offset = 0;
    }
    if (filled === 0) return null;
    for (let i = 0; i < filled; i += 1) {
      samples[i] *= 0.5 * (1 + Math.cos((Math.PI * (i + 1)) / (filled + 1)));
    }
    return {samples: samples.subarray(0, filled), ticked: filled, first: false};
  }

  keep(block, from, to) {
    if (this.captured === null) return;
    if (block.first && from === 0) this.captured.starts.push(this.captured.length);
    this.captured.samples.push(block.samples.slice(from, to));
    if (block.ticked < block.samples.length && from <= block.ticked && block.ticked < to) {
      this.captured.stops.push(this.captured.length + block.ticked - from);
    }
    this.captured.length += to - from;
  }

  process(inputs, outputs) {
    const out = outputs[0][0];
    let i = 0;
    while (i < out.length && this.queue.length > 0) {
      const head = this.queue[0];
      const n = Math.min(out.length - i, head.samples.length - this.offset);
      out.set(head.samples.subarray(this.offset, this.offset + n), i);
      this.keep(head, this.offset, this.offset + n);
      i += n;
      this.offset += n;
      if (this.offset === head.samples.length) {
        this.queue.shift();
        this.offset = 0;
      }
    }
    out.fill(0, i);
    this.played += i;
    this.unreported += out.length;
    if (this.unreported >= 1024 || (i > 0 && this.queue.length === 0)) {
      this.unreported = 0;
      this.port.postMessage({epoch: this.epoch, played: this.played});
    }
    return true;
  }
}

registerProcessor('kelvo-output', KelvoOutput);
