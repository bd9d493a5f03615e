// The audio device's end of TALVO's sound: blocks of interleaved stereo
// from the page, played in order, and how many frames have been played
// told back a few times a second, which is the clock the machine follows.
// Paused, it plays silence and takes nothing, so the clock stands still and
// the sound goes on where it stopped. A reset (a new run, a seek) starts the
// count again; its generation marks the reports after it.
const REPORT_EVERY_QUANTA = 4;

class TalvoSound extends AudioWorkletProcessor {
  constructor() {
    super();
    this.blocks = [];
    this.offset = 0; // frames of blocks[0] already played
    this.played = 0;
    this.quanta = 0;
    this.paused = false;
    this.generation = 0;
    this.port.onmessage = (event) => {
      const message = event.data;
      if (message.type === 'frames') {
        this.blocks.push(message.samples);
      } else if (message.type === 'pause') {
        this.paused = message.paused;
        this.report();
      } else if (message.type === 'reset') {
        this.blocks = [];
        this.offset = 0;
        this.played = 0;
        this.generation = message.generation;
        this.report();
      }
    };
  }

  report() {
    this.port.postMessage({ type: 'played', played: this.played, queued: this.queuedFrames(),
      paused: this.paused, generation: this.generation });
  }

  queuedFrames() {
    let frames = -this.offset;
    for (const block of this.blocks) frames += block.length / 2;
    return frames;
  }

  process(inputs, outputs) {
    const [left, right] = outputs[0];
    let i = 0;
    while (!this.paused && i < left.length && this.blocks.length > 0) {
      const block = this.blocks[0];
      const frames = block.length / 2;
      while (i < left.length && this.offset < frames) {
        left[i] = block[2 * this.offset];
        if (right) right[i] = block[2 * this.offset + 1];
        ++i;
        ++this.offset;
        ++this.played;
      }
      if (this.offset === frames) {
        this.blocks.shift();
        this.offset = 0;
      }
    }
    // Running dry plays silence, and the machine's time waits for the sound.
    for (; i < left.length; ++i) {
      left[i] = 0;
      if (right) right[i] = 0;
    }
    if (++this.quanta % REPORT_EVERY_QUANTA === 0) this.report();
    return true;
  }
}

registerProcessor('talvo-sound', TalvoSound);
