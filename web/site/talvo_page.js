// TALVO in the page: IMS songs and BNK banks dropped or picked (the demo
// bank by default), played through an AudioWorklet with the machine paced
// by the audio clock, the program's console, a playlist, the program's key
// as the stop button, and "save as WAV" rendered as talvo-render --wav does.
import { Machine, acceptDrops, nextTurn } from './machine.js';

const SLICE_MS = 12;
// How far the machine may run ahead of what the device has played.
const LATENCY_SECONDS = 0.1;
const DEMO_BANK = 'samples/demo.bnk';
const DEMO_SONGS = ['samples/frere.ims', 'samples/ode.ims'];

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
    this.total = -1;
    this.worker = null;
    this.lastWav = null;
  }

  async open() {
    this.machine = await Machine.load(window.createTalvoModule);
    this.bank = { name: 'demo.bnk', bytes: await fetchBytes(DEMO_BANK) };
    for (const url of DEMO_SONGS)
      this.songs.push({ name: url.split('/').pop(), bytes: await fetchBytes(url) });
    this.hookEvents();
    this.showPlaylist();
    this.showBank();
  }

  hookEvents() {
    const { fileInput, openButton, drop, playButton, stopButton, wavButton } = this.el;
    openButton.addEventListener('click', () => fileInput.click());
    fileInput.addEventListener('change', () => {
      this.addFiles([...fileInput.files]);
      fileInput.value = '';
    });
    acceptDrops(drop, (files) => this.addFiles(files));
    playButton.addEventListener('click', () => this.play(Math.max(0, this.current)));
    stopButton.addEventListener('click', () => this.stop());
    wavButton.addEventListener('click', () => this.saveWav());
  }

  // Banks replace the bank; songs join the playlist, and the first of them plays.
  async addFiles(files) {
    let first = -1;
    for (const file of files) {
      const bytes = new Uint8Array(await file.arrayBuffer());
      if (/\.bnk$/i.test(file.name)) {
        this.bank = { name: file.name, bytes };
        this.showBank();
      } else {
        this.songs.push({ name: file.name, bytes });
        if (first < 0) first = this.songs.length - 1;
      }
    }
    this.showPlaylist();
    if (first >= 0) await this.play(first);
  }

  showBank() { this.el.bank.textContent = this.bank.name; }

  showPlaylist() {
    const list = this.el.playlist;
    list.textContent = '';
    this.songs.forEach((song, i) => {
      const item = document.createElement('li');
      const button = document.createElement('button');
      button.type = 'button';
      button.textContent = song.name;
      button.addEventListener('click', () => this.play(i));
      item.append(button);
      if (i === this.current) item.classList.add('current');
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
      if (event.data.type !== 'played') return;
      this.played = event.data.played;
      this.showTime();
      const waiter = this.playedWaiter;
      this.playedWaiter = null;
      if (waiter) waiter();
    };
    this.node.connect(this.audio.destination);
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
    }
  }

  // One run of the program on song i; true when it ran to its own end.
  async playOne(i) {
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
    m._talvo_set_rate(this.audio.sampleRate);
    this.node.port.postMessage({ type: 'reset' });
    await this.nextReport();
    this.stopWanted = false;
    this.made = 0;
    this.el.state.textContent = 'playing ' + song.name;
    const latency = LATENCY_SECONDS * this.audio.sampleRate;
    let result;
    for (;;) {
      if (this.stopWanted) m._talvo_press_key();
      m._talvo_allow_frames(this.played + latency);
      result = await this.machine.run(SLICE_MS);
      this.sendAudio();
      this.takeConsole();
      if (result.state === 'exited') break;
      if (result.state === 'audio_full') await this.nextReport();
      else await nextTurn();
    }
    m._talvo_finish_audio();
    this.sendAudio();
    this.el.state.textContent = `${song.name}: the program ended with ${result.status}`;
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
    if (this.playedWaiter) {
      const waiter = this.playedWaiter;
      this.playedWaiter = null;
      waiter();
    }
  }

  showTime() {
    if (!this.audio || !this.playing) return;
    const elapsed = this.played / this.audio.sampleRate;
    this.el.time.textContent = `${minutesAndSeconds(elapsed)} / ${minutesAndSeconds(this.total)}`;
  }

  takeConsole() {
    const text = this.machine.takeConsole();
    if (text) this.el.console.textContent += text;
  }

  // The chosen song with the bank as talvo-render --wav [--seconds S] makes it.
  saveWav() {
    const song = this.songs[Math.max(0, this.current)];
    if (!song) return Promise.resolve(null);
    const secondsText = this.el.seconds.value.trim();
    const seconds = secondsText === '' ? -1 : Number(secondsText);
    if (!(seconds === -1 || seconds >= 0)) {
      this.el.wavState.textContent = 'seconds: a number, 0 or more, or empty for the song\'s end';
      return Promise.resolve(null);
    }
    this.worker ??= new Worker('wav_worker.js');
    this.el.wavState.textContent = `rendering ${song.name} ...`;
    return new Promise((resolve) => {
      this.worker.onmessage = (event) => {
        const { code, messages, wav } = event.data;
        if (messages) this.el.console.textContent += messages;
        if (!wav) {
          this.el.wavState.textContent = `${song.name}: no sound was made (status ${code})`;
          resolve(null);
          return;
        }
        this.lastWav = wav;
        const name = song.name.replace(/\.[^.]*$/, '') + '.wav';
        const link = document.createElement('a');
        link.href = URL.createObjectURL(new Blob([wav], { type: 'audio/wav' }));
        link.download = name;
        link.click();
        setTimeout(() => URL.revokeObjectURL(link.href), 60000);
        this.el.wavState.textContent = `${name}: ${wav.length} bytes (status ${code})`;
        resolve(name);
      };
      this.worker.postMessage({
        song: { name: dosName(song.name), bytes: song.bytes },
        bank: { name: dosName(this.bank.name), bytes: this.bank.bytes },
        seconds,
        rate: 0,
      });
    });
  }
}
