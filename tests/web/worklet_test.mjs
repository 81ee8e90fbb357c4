// The audio worklet on its own, in node, and the sample queue it plays
// through (as the script processor does): a stop (the page's flush) leaves
// the wave falling to silence over a millisecond instead of stepping to
// zero, and the page's count of played samples starts afresh after it.
import assert from 'node:assert/strict';
import {test} from 'node:test';

const kRate = 48000;
const kFade = kRate / 1000;

// The audio thread's globals, then the worklet's module, which registers
// its processor.
let Processor = null;
globalThis.sampleRate = kRate;
globalThis.AudioWorkletProcessor = class {
  constructor() {
    this.port = {postMessage: (message) => this.posted.push(message), onmessage: null};
    this.posted = [];
  }
};
globalThis.registerProcessor = (name, processor) => {
  Processor = processor;
};
await import('../../src/web/site/sound-worklet.js');

// A worklet processor as the audio thread sees it, with its messages to
// the page kept.
function makeProcessor() {
  const processor = new Processor();
  const send = (message) => processor.port.onmessage({data: message});
  const render = (frames) => {
    const out = new Float32Array(frames);
    processor.process([], [[out]]);
    return out;
  };
  return {send, render, posted: processor.posted};
}

const squareBlock = (length, level) => {
  const samples = new Float32Array(length);
  for (let i = 0; i < length; ++i) samples[i] = Math.floor(i / 24) % 2 === 0 ? level : -level;
  return {epoch: 0, samples, ticked: length, first: true};
};

test('a stop in the middle of a note fades it out over a millisecond', () => {
  const {send, render} = makeProcessor();
  send(squareBlock(4096, 0.25));
  const before = render(128);
  send({epoch: 1, flush: true});
  const after = render(128);
  const wave = [...before, ...after];
  let worstStep = 0;
  for (let i = 1; i < wave.length; ++i)
    worstStep = Math.max(worstStep, Math.abs(wave[i] - wave[i - 1]));
  // The square's own edges step by 0.5; the fade adds no step of its own
  // beyond those, and is silent after its millisecond.
  assert.ok(worstStep <= 0.5 + 1e-6, `worst step ${worstStep}`);
  assert.ok(Math.abs(after[0]) > 0.2, 'the fade starts at the wave\'s level');
  assert.ok(Math.abs(after[kFade - 1]) < 0.25 * 0.01, 'and ends near silence');
  assert.deepEqual([...after.subarray(kFade)], new Array(128 - kFade).fill(0));
});

test('after a stop the page\'s count starts at zero, the fade not counted', () => {
  const {send, render, posted} = makeProcessor();
  send(squareBlock(4096, 0.25));
  render(128);
  send({epoch: 1, flush: true});
  send({epoch: 1, samples: new Float32Array(64).fill(0.1), ticked: 64, first: true});
  for (let i = 0; i < 10; ++i) render(128);
  const reports = posted.filter((message) => message.epoch === 1);
  assert.equal(reports.at(-1).played, 64);
});

test('a stop with nothing queued leaves silence', () => {
  const {send, render} = makeProcessor();
  send({epoch: 1, flush: true});
  assert.deepEqual([...render(128)], new Array(128).fill(0));
});
