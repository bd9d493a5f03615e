// TALVO in the page: IMS songs and BNK banks dropped or picked (the demo
// bank by default), played through an AudioWorklet with the machine paced
// by the audio clock, the program's console, a playlist, the program's key
// as the stop button, pause (the audio clock and so the machine stand
// still), seeking through the measure's snapshots, the volume after
// synthesis, the song's own title, the voice view, the instruments the bank
// lacks, and
// "save as WAV" for each song, rendered one after another as talvo-render
// --wav does (the volume is the page's and no part of it).
import { Machine, acceptDrops, appendConsole, nextTurn } from './machine.js';

const SLICE_MS = 12;
// How far the machine may run ahead of what the device has played.
const LATENCY_SECONDS = 0.1;
const DEMO_BANK = 'samples/demo.bnk';
const DEMO_SONGS = ['samples/frere.ims', 'samples/ode.ims'];
// The volume's steps and range in dB, as talvo's + and - keys have them.
const VOLUME_STEP_DB = 3;
const VOLUME_MIN_DB = -45;
const VOLUME_MAX_DB = 12;
// talvo's seek keys: Left/Right, and with Shift (or PgUp/PgDn) a minute.
const SEEK_STEP_SECONDS = 10;
const SEEK_LONG_STEP_SECONDS = 60;
// The voice view as talvo draws it on an 80x24 terminal, redrawn this often.
const VOICE_COLUMNS = 80;
const VOICE_ROWS = 24;
const VOICE_EVERY_MS = 100;

async function fetchBytes(url) {
  const response = await fetch(url);
  if (!response.ok) throw new Error(`${url}: ${response.status} ${response.statusText}`);
  return new Uint8Array(await response.arrayBuffer());
}

function minutesAndSeconds(seconds) {
  if (!(seconds >= 0)) return '?:??';
  const s = Math.floor(seconds);
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, '0')}`;
}

// The largest WAV file made in the page: a long render holds the file two
// or three times over until it is saved. Devices that say they have little
// memory get less.
function maxWavBytes() {
  const memoryGb = navigator.deviceMemory ?? 8;
  return (memoryGb >= 4 ? 256 : 64) * 1024 * 1024;
}

function megabytes(bytes) {
  return `${(bytes / (1024 * 1024)).toFixed(1)} MB`;
}

// The program's last words in a run's console output (its message when it
// ends with one).
function lastLine(text) {
  const lines = text.split(/\r?\n/).map((line) => line.trim()).filter(Boolean);
  return lines.length ? lines[lines.length - 1].replace(/^Error\s*:\s*/, '') : '';
}

// Keys the page leaves alone: typed into a field or a list, or with a
// modifier the browser uses.
function keyForPage(event) {
  if (event.ctrlKey || event.altKey || event.metaKey) return false;
  const target = event.target;
  if (target instanceof HTMLSelectElement || target instanceof HTMLTextAreaElement) return false;
  return !(target instanceof HTMLInputElement && target.type !== 'range');
}

function dosName(name) {
  return name.split(/[\\/]/).pop().replace(/[^\x21-\x7e]/g, '_') || 'FILE';
}

export class TalvoPage {
  constructor(elements) {
    this.el = elements;
    this.machine = null;
    this.songs = []; // {name, bytes}
    this.bank = null;
    this.current = -1; // the song playing or last chosen
    this.audio = null;
    this.node = null;
    this.played = 0;
    this.playedWaiter = null;
    this.playing = false;
    this.stopWanted = false;
    this.paused = false;
    this.resumeWaiter = null;
    this.gain = null;
    this.volumeDb = 0;
    this.muted = false;
    this.missingWords = '';
    this.base = 0; // seconds of machine time at the device's last reset
    this.generation = 0; // of the device's count, which a reset starts again
    this.seekWanted = false;
    this.dragging = false;
    this.voicesShown = false;
    this.voicesAt = 0;
    this.total = -1;
    this.worker = null;
    this.wavJobs = []; // waiting to be rendered, the first one under way
    this.linked = null; // the address the last file added came from
  }

  async open() {
    this.machine = await Machine.load('talvo.js', 'createTalvoModule', 'talvo.wasm');
    this.demoBank = { name: 'demo.bnk', bytes: await fetchBytes(DEMO_BANK) };
    this.bank = this.demoBank;
    for (const url of DEMO_SONGS)
      this.songs.push({ name: url.split('/').pop(), bytes: await fetchBytes(url) });
    this.hookEvents();
    this.showPlaylist();
    this.showBank();
  }

  hookEvents() {
    const { fileInput, openButton, drop, playButton, stopButton, cancelButton } = this.el;
    openButton.addEventListener('click', () => fileInput.click());
    cancelButton.addEventListener('click', () => this.cancelWavs());
    this.el.demoBankButton.addEventListener('click', () => {
      this.bank = this.demoBank;
      this.showBank();
    });
    fileInput.addEventListener('change', () => {
      this.addFiles([...fileInput.files]);
      fileInput.value = '';
    });
    acceptDrops(drop, (files) => this.addFiles(files));
    playButton.addEventListener('click', () => this.play(Math.max(0, this.current)));
    stopButton.addEventListener('click', () => this.stop());
    this.el.pauseButton.addEventListener('click', () => this.togglePause());
    this.el.volume.addEventListener('input', () => this.setVolume(Number(this.el.volume.value)));
    this.el.muteButton.addEventListener('click', () => this.setMuted(!this.muted));
    this.el.voicesButton.addEventListener('click', () => this.toggleVoices());
    const bar = this.el.seek;
    bar.addEventListener('input', () => { this.dragging = true; });
    bar.addEventListener('change', () => {
      this.dragging = false;
      this.seek(Number(bar.value));
    });
    // talvo's keys while TALVO is shown; Space pauses even on a focused
    // button (Enter presses it), as a player's Space does.
    document.addEventListener('keydown', (event) => {
      if (this.el.section.hidden || !keyForPage(event)) return;
      if (event.key === ' ') this.togglePause();
      else if (this.seekKey(event)) return;
      else if (event.key === 'v' || event.key === 'V') this.toggleVoices();
      else if (event.key === '+' || event.key === '=') this.setVolume(this.volumeDb + VOLUME_STEP_DB);
      else if (event.key === '-') this.setVolume(this.volumeDb - VOLUME_STEP_DB);
      else if (event.key === 'm' || event.key === 'M') this.setMuted(!this.muted);
      else return;
      event.preventDefault();
    });
  }

  // talvo's seek keys while a song plays (the seek bar and the volume have
  // their own).
  seekKey(event) {
    if (!this.playing || event.target.type === 'range') return false;
    const step = event.shiftKey ? SEEK_LONG_STEP_SECONDS : SEEK_STEP_SECONDS;
    if (event.key === 'ArrowLeft') this.seek(this.elapsed() - step);
    else if (event.key === 'ArrowRight') this.seek(this.elapsed() + step);
    else if (event.key === 'PageUp') this.seek(this.elapsed() - SEEK_LONG_STEP_SECONDS);
    else if (event.key === 'PageDown') this.seek(this.elapsed() + SEEK_LONG_STEP_SECONDS);
    else if (event.key === 'Home') this.seek(0);
    else if (/^[0-9]$/.test(event.key) && this.total >= 0) this.seek(this.total * Number(event.key) / 10);
    else return false;
    event.preventDefault();
    return true;
  }

  // The run moves to this time of the song at its next wait for the key,
  // also while paused (it stays paused there).
  seek(seconds) {
    if (!this.playing || this.stopWanted || !this.machine.module._talvo_seek(Math.max(0, seconds)))
      return;
    this.seekWanted = true;
    this.el.state.textContent = `${this.paused ? 'paused' : 'playing'} ${this.songs[this.current].name}` +
      `; moving to ${minutesAndSeconds(Math.min(Math.max(0, seconds), this.total >= 0 ? this.total : seconds))} ...`;
    this.wakeResume();
  }

  // A seek has landed: the device starts again from there.
  landed(seconds) {
    this.base = seconds;
    this.made = 0;
    this.resetDevice();
    this.seekWanted = this.machine.module._talvo_seek_pending() !== 0;
    if (!this.seekWanted)
      this.el.state.textContent = `${this.paused ? 'paused' : 'playing'} ${this.songs[this.current].name}` +
        this.missingWords;
    this.showTime();
  }

  resetDevice() {
    this.played = 0;
    this.node.port.postMessage({ type: 'reset', generation: ++this.generation });
  }

  elapsed() { return this.base + this.played / this.audio.sampleRate; }

  toggleVoices() {
    this.voicesShown = !this.voicesShown;
    this.el.voices.hidden = !this.voicesShown;
    this.el.voicesButton.setAttribute('aria-pressed', String(this.voicesShown));
    this.voicesAt = 0;
    this.showVoices();
  }

  // talvo's voice view of the run under way, a few times a second.
  showVoices() {
    if (!this.voicesShown || !this.machine.underWay) return;
    const now = performance.now();
    if (now - this.voicesAt < VOICE_EVERY_MS) return;
    this.voicesAt = now;
    // Called directly: ccall gives a promise while a run is put aside.
    this.el.voices.textContent = this.machine.cString(
      this.machine.module._talvo_voices(VOICE_COLUMNS, VOICE_ROWS));
  }

  // The volume in dB, within talvo's range and on its steps.
  setVolume(db) {
    const stepped = Math.round(db / VOLUME_STEP_DB) * VOLUME_STEP_DB;
    this.volumeDb = Math.min(VOLUME_MAX_DB, Math.max(VOLUME_MIN_DB, stepped));
    this.el.volume.value = String(this.volumeDb);
    this.applyVolume();
  }

  setMuted(muted) {
    this.muted = muted;
    this.el.muteButton.setAttribute('aria-pressed', String(muted));
    this.applyVolume();
  }

  // The factor of the gain after the worklet (the sound as made is 0 dB),
  // eased in over a few milliseconds so that a change does not click.
  applyVolume() {
    this.el.volumeText.textContent = this.muted ? 'muted' : `${this.volumeDb} dB`;
    if (!this.gain) return;
    const factor = this.muted ? 0 : 10 ** (this.volumeDb / 20);
    this.gain.gain.setTargetAtTime(factor, this.audio.currentTime, 0.005);
  }

  // Holds the song where it is (the device plays silence and the machine
  // waits for it) or goes on from there.
  togglePause() {
    if (!this.playing || this.stopWanted) return;
    this.setPaused(!this.paused);
  }

  setPaused(paused) {
    this.paused = paused;
    this.node?.port.postMessage({ type: 'pause', paused });
    this.el.pauseButton.setAttribute('aria-pressed', String(paused));
    if (this.playing && this.songs[this.current])
      this.el.state.textContent = (paused ? 'paused ' : 'playing ') + this.songs[this.current].name +
        this.missingWords;
    if (!paused) this.wakeResume();
  }

  wakeResume() {
    const waiter = this.resumeWaiter;
    this.resumeWaiter = null;
    if (waiter) waiter();
  }

  untilResumed() { return new Promise((resolve) => { this.resumeWaiter = resolve; }); }

  // Banks replace the bank; songs join the playlist, and the first of them
  // plays; other files are left out, with a word.
  async addFiles(files) {
    this.linked = null;
    this.onOpened?.(null);
    let first = -1;
    const refused = [];
    for (const file of files) {
      if (/\.bnk$/i.test(file.name)) {
        this.bank = { name: file.name, bytes: new Uint8Array(await file.arrayBuffer()) };
        this.showBank();
      } else if (/\.ims$/i.test(file.name)) {
        this.songs.push({ name: file.name, bytes: new Uint8Array(await file.arrayBuffer()) });
        if (first < 0) first = this.songs.length - 1;
      } else {
        refused.push(file.name);
      }
    }
    if (refused.length)
      this.el.state.textContent = `${refused.join(', ')}: not an IMS song (.ims) or a BNK bank (.bnk); left out`;
    this.showPlaylist();
    if (first >= 0) await this.play(first);
  }

  // A file from a link: a bank replaces the bank; a song joins the
  // playlist, chosen (the browser lets sound start only after a click).
  addLinked({ name, bytes, link }) {
    if (/\.bnk$/i.test(name)) {
      this.bank = { name, bytes };
      this.showBank();
    } else if (/\.ims$/i.test(name)) {
      this.songs.push({ name, bytes });
      if (!this.playing) this.current = this.songs.length - 1;
      this.showPlaylist();
      this.el.state.textContent = `${name}: from the link; press Play`;
    } else {
      this.el.state.textContent = `${name}: not an IMS song (.ims) or a BNK bank (.bnk)`;
      return;
    }
    this.linked = link;
    this.onOpened?.(link);
  }

  // The bank of the next run (a run under way keeps its own).
  showBank() {
    this.el.bank.textContent = this.bank.name;
    this.el.demoBankButton.hidden = this.bank === this.demoBank;
  }

  // A row a song: its name plays it, and a button saves it as WAV.
  showPlaylist() {
    const list = this.el.playlist;
    list.textContent = '';
    this.songs.forEach((song, i) => {
      const item = document.createElement('li');
      const button = document.createElement('button');
      button.type = 'button';
      button.textContent = song.name;
      button.setAttribute('aria-label', `Play ${song.name}`);
      button.addEventListener('click', () => this.play(i));
      const save = document.createElement('button');
      save.type = 'button';
      save.className = 'save';
      save.textContent = 'Save as WAV';
      save.setAttribute('aria-label', `Save ${song.name} as WAV`);
      save.addEventListener('click', () => this.saveWav(i));
      item.append(button, ' ', save);
      if (i === this.current) {
        item.classList.add('current');
        button.setAttribute('aria-current', 'true');
      }
      list.append(item);
    });
  }

  async ensureAudio() {
    if (this.audio) {
      if (this.audio.state === 'suspended') await this.audio.resume();
      return;
    }
    this.audio = new AudioContext();
    await this.audio.audioWorklet.addModule('talvo_worklet.js');
    this.node = new AudioWorkletNode(this.audio, 'talvo-sound', {
      numberOfInputs: 0,
      outputChannelCount: [2],
    });
    this.node.port.onmessage = (event) => {
      // Reports from before the last reset count frames of another start.
      if (event.data.type !== 'played' || event.data.generation !== this.generation) return;
      this.played = event.data.played;
      this.devicePaused = event.data.paused;
      this.showTime();
      const waiter = this.playedWaiter;
      this.playedWaiter = null;
      if (waiter) waiter();
    };
    // The volume comes after the sound is made, so renders never see it.
    this.gain = new GainNode(this.audio);
    this.node.connect(this.gain).connect(this.audio.destination);
    this.applyVolume();
    if (this.audio.state === 'suspended') await this.audio.resume();
  }

  nextReport() { return new Promise((resolve) => { this.playedWaiter = resolve; }); }

  // Stops what plays (the program's key), then plays song i and the ones after it.
  async play(i) {
    if (i < 0 || i >= this.songs.length) return;
    await this.ensureAudio();
    this.wanted = i;
    if (this.playing) {
      this.stop();
      return;
    }
    this.playing = true;
    try {
      while (this.wanted !== null && this.wanted < this.songs.length) {
        const index = this.wanted;
        this.wanted = null;
        const ended = await this.playOne(index);
        if (this.wanted === null && ended) this.wanted = index + 1;
      }
    } finally {
      this.playing = false;
      // A stop while paused drops the sound held.
      if (this.paused) {
        this.setPaused(false);
        this.resetDevice();
      }
    }
  }

  // One run of the program on song i; true when it ran to its own end.
  async playOne(i) {
    // A song chosen while another was paused plays at once.
    if (this.paused) this.setPaused(false);
    this.current = i;
    this.showPlaylist();
    const song = this.songs[i];
    const songPath = '/songs/' + dosName(song.name);
    const bankPath = '/banks/' + dosName(this.bank.name);
    this.machine.writeFile(songPath, song.bytes);
    this.machine.writeFile(bankPath, this.bank.bytes);
    const m = this.machine.module;
    this.machine.start([songPath, bankPath]);
    this.total = m._talvo_song_seconds();
    const title = m.ccall('talvo_song_title', 'string', ['string'], [songPath]);
    this.el.title.textContent = title || song.name;
    this.el.seek.max = String(Math.max(0, Math.ceil(this.total)));
    // Named after the program's "Bank Info" line, as talvo names them.
    const missing = m.ccall('talvo_missing_instruments', 'string', ['string', 'string'],
      [songPath, bankPath]).split('\n').filter(Boolean);
    this.missingWords = missing.length ? `; not in the bank: ${missing.join(', ')}` : '';
    let missingTold = missing.length === 0;
    m._talvo_set_rate(this.audio.sampleRate);
    this.base = 0;
    this.seekWanted = false;
    this.resetDevice();
    await this.nextReport();
    this.stopWanted = false;
    this.made = 0;
    this.el.state.textContent = 'playing ' + song.name + this.missingWords;
    const latency = LATENCY_SECONDS * this.audio.sampleRate;
    let result;
    let said = '';
    for (;;) {
      if (this.paused && !this.stopWanted && !this.seekWanted) await this.untilResumed();
      if (this.stopWanted) m._talvo_press_key();
      m._talvo_allow_frames(this.played + latency);
      result = await this.machine.run(SLICE_MS);
      const moved = m._talvo_moved_seconds();
      if (moved >= 0) this.landed(moved);
      // A seek the run could not make (a song that never waited for its key) is dropped.
      this.seekWanted = m._talvo_seek_pending() !== 0;
      this.sendAudio();
      this.showVoices();
      said += this.takeConsole();
      if (!missingTold && /Bank Info[^\n]*\n/.test(said)) {
        appendConsole(this.el.console, `talvo: not in the bank: ${missing.join(', ')}\n`);
        missingTold = true;
      }
      if (result.state === 'exited') break;
      if (result.state === 'audio_full') await this.nextReport();
      else await nextTurn();
    }
    m._talvo_finish_audio();
    this.sendAudio();
    this.el.voices.textContent = '';
    const words = result.status === 0 ? '' : lastLine(said);
    this.el.state.textContent = words
      ? `${song.name}: ${words} (the program ended with ${result.status})`
      : `${song.name}: the program ended with ${result.status}`;
    // Let the sound play out; a stop cuts it short.
    while (this.played < this.made && !this.stopWanted) await this.nextReport();
    return !this.stopWanted;
  }

  sendAudio() {
    const m = this.machine.module;
    const frames = m._talvo_audio_frames();
    if (frames === 0) return;
    const ptr = m._talvo_audio_data() >> 1;
    const pcm = m.HEAP16.subarray(ptr, ptr + 2 * frames);
    const samples = new Float32Array(pcm.length);
    for (let k = 0; k < pcm.length; ++k) samples[k] = pcm[k] / 32768;
    m._talvo_audio_take();
    this.made += frames;
    this.node.port.postMessage({ type: 'frames', samples }, [samples.buffer]);
  }

  stop() {
    this.stopWanted = true;
    this.wakeResume();
    if (this.playedWaiter) {
      const waiter = this.playedWaiter;
      this.playedWaiter = null;
      waiter();
    }
  }

  showTime() {
    if (!this.audio || !this.playing) return;
    // The run goes on past the song's end (to the key, two seconds later).
    let elapsed = this.elapsed();
    if (this.total >= 0) elapsed = Math.min(elapsed, this.total);
    const text = `${minutesAndSeconds(elapsed)} / ${minutesAndSeconds(this.total)}`;
    this.el.time.textContent = text;
    if (!this.dragging) {
      this.el.seek.value = String(Math.floor(elapsed));
      this.el.seek.setAttribute('aria-valuetext', text);
    }
  }

  takeConsole() {
    const text = this.machine.takeConsole();
    appendConsole(this.el.console, text);
    return text;
  }

  // Song i with the bank as talvo-render --wav [--seconds S] makes it, as a
  // file named after the song; renders wait for the one under way.
  saveWav(i) {
    const song = this.songs[i];
    if (!song) return Promise.resolve(null);
    const secondsText = this.el.seconds.value.trim();
    const seconds = secondsText === '' ? -1 : Number(secondsText);
    if (!(seconds === -1 || seconds >= 0)) {
      this.el.wavState.textContent = 'seconds: a number, 0 or more, or empty for the song\'s end';
      return Promise.resolve(null);
    }
    const name = song.name.replace(/\.[^.]*$/, '') + '.wav';
    return new Promise((resolve) => {
      this.wavJobs.push({ name, song, bank: this.bank, seconds, resolve });
      if (this.wavJobs.length === 1) this.nextWav();
      else this.showWavState(`${name}: waits for ${this.wavJobs[0].name}`);
    });
  }

  showWavState(text, progress = null) {
    this.el.wavState.textContent = text;
    const bar = this.el.wavProgress;
    bar.hidden = progress === null;
    if (progress !== null) {
      if (progress >= 0) bar.value = progress;
      else bar.removeAttribute('value');
    }
    this.el.cancelButton.hidden = this.wavJobs.length === 0;
  }

  nextWav() {
    const job = this.wavJobs[0];
    if (!job) {
      // Nothing more to render: the worker's memory goes with it.
      this.worker?.terminate();
      this.worker = null;
      this.showWavState(this.el.wavState.textContent);
      return;
    }
    if (!this.worker) {
      // The page's compiled module goes with it: nothing downloaded again.
      this.worker = new Worker('wav_worker.js');
      this.worker.postMessage({ wasm: this.machine.wasm });
    }
    let size = 0;
    this.showWavState(`${job.name}: rendering ...`, -1);
    this.worker.onmessage = (event) => {
      const message = event.data;
      if (message.type === 'size') {
        size = message.bytes;
        this.showWavState(`${job.name}: rendering about ${megabytes(size)} ...`, 0);
      } else if (message.type === 'progress') {
        this.showWavState(`${job.name}: rendering about ${megabytes(size)} ...`, Math.min(1, message.bytes / size));
      } else if (message.type === 'done') {
        this.wavJobs.shift();
        this.finishWav(job, message);
        this.nextWav();
      }
    };
    this.worker.postMessage({
      song: { name: dosName(job.song.name), bytes: job.song.bytes },
      bank: { name: dosName(job.bank.name), bytes: job.bank.bytes },
      seconds: job.seconds,
      rate: 0,
      maxBytes: maxWavBytes(),
    });
  }

  finishWav(job, { code, messages, wav, refused, bytes }) {
    appendConsole(this.el.console, messages ?? '');
    if (refused) {
      this.showWavState(`${job.name} would be ${megabytes(bytes)}, more than the ` +
        `${megabytes(maxWavBytes())} this page makes on this device: give fewer seconds`);
      job.resolve(null);
      return;
    }
    if (!wav) {
      const words = lastLine(messages ?? '');
      this.showWavState(`${job.name}: no sound was made (${words ? words + ', ' : ''}status ${code})`);
      job.resolve(null);
      return;
    }
    const link = document.createElement('a');
    link.href = URL.createObjectURL(new Blob([wav], { type: 'audio/wav' }));
    link.download = job.name;
    link.click();
    setTimeout(() => URL.revokeObjectURL(link.href), 60000);
    this.showWavState(`${job.name}: ${megabytes(wav.length)} (${wav.length} bytes), saved`);
    job.resolve(job.name);
  }

  // Ends the render under way and drops the ones waiting.
  cancelWavs() {
    if (!this.wavJobs.length) return;
    this.worker?.terminate();
    this.worker = null;
    const jobs = this.wavJobs.splice(0);
    for (const job of jobs) job.resolve(null);
    this.showWavState(`cancelled: ${jobs.map((job) => job.name).join(', ')}`);
  }
}
