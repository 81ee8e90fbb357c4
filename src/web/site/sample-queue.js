// The queue of samples that the page's sound output plays: the blocks the
// page posts, played in order, with the count of samples played in the
// current epoch so that the page keeps its lead. A flush (a stop) keeps
// the next millisecond of what was queued, falling to silence along a
// raised cosine, so that a stop never steps from the wave to zero. For
// tests it can keep a copy of what it played and the places where the
// renderer started and stopped. The audio worklet and the script processor
// (sound.js) both play through it.
export class SampleQueue {
  constructor(sampleRate) {
    this.fadeLength = Math.max(1, Math.round(sampleRate / 1000));
    this.queue = [];
    this.offset = 0;
    this.played = 0;
    this.epoch = 0;
    this.captured = null;  // { samples: [Float32Array], length, starts: [], stops: [] }
  }

  // Takes one of the page's messages: a block of samples of an epoch, a
  // flush that begins a new epoch, or a capture's start or end; gives what
  // to answer, or null.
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
      return {capture: captured};
    }
    return null;
  }

  // What a flush leaves to play: the next millisecond of what was queued,
  // faded. Null when nothing was queued.
  fadeOut() {
    const samples = new Float32Array(this.fadeLength);
    let filled = 0;
    let index = 0;
    let offset = this.offset;
    while (filled < samples.length && index < this.queue.length) {
      const queued = this.queue[index].samples;
      while (filled < samples.length && offset < queued.length)
        samples[filled++] = queued[offset++];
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

  // Fills out with the queued samples, then silence; gives how many were
  // queued samples.
  drain(out) {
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
    return i;
  }

  // The report of what has been played, for the page.
  report() { return {epoch: this.epoch, played: this.played}; }

  get empty() { return this.queue.length === 0; }
}
