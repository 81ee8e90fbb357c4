// The sound: Web Audio plays the samples that the program's tone renderer
// makes, through an audio worklet, or a script processor where there is
// none (a page not served securely); both play through the same sample
// queue (sample-queue.js), so a stop fades out in both. The renderer counts
// the music's tick in samples, so what sounds keeps the tunes' lengths to
// the sample. Browsers allow sound only after a
// gesture: start() is called on the first key, and until the context runs
// the program ticks its music silently on the clock. The page keeps about
// 50 ms of samples queued ahead of what has been played; the context is
// suspended whenever nothing sounds, so a waiting page costs no audio work.
import {assets} from './assets.js';
import {SampleQueue} from './sample-queue.js';

export const sound = (() => {
  const kLeadSeconds = 0.05;
  const kBlock = 512;
  let context = null;
  let output = null;  // { post(message), ask(message) -> Promise of the answer }
  let source =
      null;  // { render(frames) -> { samples: Float32Array, ticked } or null, started(rate) }
  let lead = 0;
  let sent = 0;    // samples posted in the current epoch
  let played = 0;  // samples played in the current epoch, as last reported
  let epoch = 0;   // bumped by every flush, so that stale reports are ignored
  let rendering = false;
  let fresh = false;    // the next block is the first of a start
  let started = false;  // the context has run: the renderer makes the sound
  let stops = 0;        // how many times the renderer has stopped

  function onReport(report) {
    if (report.epoch !== epoch) return;
    played = report.played;
    feed();
    if (!rendering && played >= sent && context.state === 'running') context.suspend();
  }

  // Posts samples until the lead is queued, while the renderer ticks.
  function feed() {
    while (rendering && sent - played < lead) {
      const block = source.render(kBlock);
      if (block === null) {
        rendering = false;
        break;
      }
      output.post({epoch, samples: block.samples, ticked: block.ticked, first: fresh});
      fresh = false;
      sent += block.samples.length;
      if (block.ticked < block.samples.length) {
        rendering = false;
        stops += 1;
      }
    }
  }

  // An output posts the page's messages to its queue (post) and answers a
  // capture's request (ask).
  async function openWorklet() {
    await context.audioWorklet.addModule(assets.url('sound-worklet.js', 'text/javascript'));
    const node = new AudioWorkletNode(context, 'kelvo-output', {outputChannelCount: [1]});
    node.connect(context.destination);
    const answers = [];
    node.port.onmessage = (event) => {
      if (event.data.capture !== undefined)
        answers.shift()(event.data);
      else
        onReport(event.data);
    };
    return {
      kind: 'worklet',
      post: (message) => node.port.postMessage(message),
      ask: (message) => new Promise((resolve) => {
        answers.push(resolve);
        node.port.postMessage(message);
      }),
    };
  }

  // The same queue on the page's thread, for browsers without audio worklets.
  function openScriptProcessor() {
    const node = context.createScriptProcessor(1024, 0, 1);
    const samples = new SampleQueue(context.sampleRate);
    node.onaudioprocess = (event) => {
      samples.drain(event.outputBuffer.getChannelData(0));
      const report = samples.report();
      setTimeout(() => onReport(report), 0);
    };
    node.connect(context.destination);
    return {
      kind: 'script processor',
      post: (message) => samples.receive(message),
      ask: (message) => Promise.resolve(samples.receive(message)),
    };
  }

  // Called on every key and click: the first opens the audio context and
  // the output; later ones resume a context that a key the browser does not
  // count as a gesture (Esc) left waiting.
  async function start() {
    if (source === null || started) return;
    if (context !== null) {
      context.resume();
      return;
    }
    try {
      context = new AudioContext();
      output = context.audioWorklet && typeof AudioWorkletNode !== 'undefined' ?
          await openWorklet() :
          openScriptProcessor();
      lead = Math.round(context.sampleRate * kLeadSeconds);
      if (context.state !== 'running') await context.resume();
      started = true;
      source.started(context.sampleRate);
    } catch (error) {
      console.warn('kelvo340: no sound:', error);
    }
  }

  // The renderer has started ticking: sound it.
  function play() {
    if (!started) return;
    if (!rendering) fresh = true;
    rendering = true;
    if (context.state !== 'running') context.resume();
    feed();
  }

  // Silences at once: drops whatever is queued but the millisecond the
  // worklet fades out over.
  function silence() {
    if (!started) return;
    rendering = false;
    epoch += 1;
    sent = 0;
    played = 0;
    output.post({epoch, flush: true});
  }

  // The console's bell: a short tone of its own beside the music.
  function bell() {
    if (context === null) return;
    if (context.state !== 'running') context.resume();
    const tone = context.createOscillator();
    const level = context.createGain();
    const now = context.currentTime;
    tone.type = 'square';
    tone.frequency.value = 800;
    // Rises and falls over 1 ms, as the music does, so the bell never clicks.
    level.gain.setValueAtTime(0, now);
    level.gain.linearRampToValueAtTime(0.15, now + 0.001);
    level.gain.setValueAtTime(0.15, now + 0.119);
    level.gain.linearRampToValueAtTime(0, now + 0.12);
    tone.connect(level).connect(context.destination);
    tone.start(now);
    tone.stop(now + 0.121);
  }

  // For tests: asks the output for the samples it has played since
  // capture(true), with the places where the renderer started and stopped.
  async function capture(on) {
    if (output === null) return null;
    return (await output.ask({capture: on})).capture;
  }

  return {
    setSource: (s) => {
      source = s;
    },
    start,
    play,
    silence,
    bell,
    capture,
    sampleRate: () => (context === null ? 0 : context.sampleRate),
    stops: () => stops,
    output: () => (output === null ? 'none' : output.kind),
    state: () => (context === null ? 'none' : context.state),
  };
})();
