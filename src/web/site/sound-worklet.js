// The audio worklet: plays the page's samples through the sample queue and
// reports how many it has played every 1024 frames while the context runs,
// and when it runs dry, so that the page keeps its lead.
import {SampleQueue} from './sample-queue.js';

class KelvoOutput extends AudioWorkletProcessor {
  constructor() {
    super();
    this.samples = new SampleQueue(sampleRate);
    this.unreported = 0;
    this.port.onmessage = (event) => {
      const answer = this.samples.receive(event.data);
      if (answer !== null) this.port.postMessage(answer);
    };
  }

  process(inputs, outputs) {
    const out = outputs[0][0];
    const played = this.samples.drain(out);
    this.unreported += out.length;
    if (this.unreported >= 1024 || (played > 0 && this.samples.empty)) {
      this.unreported = 0;
      this.port.postMessage(this.samples.report());
    }
    return true;
  }
}

registerProcessor('kelvo-output', KelvoOutput);
