// PLOM in the page: the viewer's screen on a canvas at a whole number of
// device pixels a pixel, the page's keys as the PC's (only the viewer's
// taken from the browser), buttons, touch and the wheel for them, texts
// dropped or picked (Johab kept, UTF-8 and EUC-KR converted, or as chosen),
// PLOM.CFG kept in the browser's storage.
import { Machine, acceptDrops, appendConsole, nextTurn } from './machine.js';
import { PC_KEYS, isViewerKey, modifierBits } from './keys.js';
import { encodingCode } from './encoding.js';

const WIDTH = 640;
const HEIGHT = 480;
const SLICE_MS = 12;
const PROGRAM_DIR = '/plom';
const SETTINGS_PATH = PROGRAM_DIR + '/PLOM.CFG';
const SETTINGS_KEY = 'plomtalvo.plom.cfg';
const FONTS = ['ENG.FNT', 'HAN.FNT', 'SPECIAL.FNT', 'HANJA.FNT'];
const SAMPLE = 'samples/yetnorae.txt';
// The viewer's keys on the page's buttons: scan code, grey block, modifiers.
const VIEWER_KEYS = {
  PgUp: [0x49, true, 0], PgDn: [0x51, true, 0], Up: [0x48, true, 0], Down: [0x50, true, 0],
  F5: [0x3f, false, 0], F6: [0x40, false, 0], 'Alt+S': [0x1f, false, 4], Esc: [0x01, false, 0],
};
// The wheel as the window's: three lines a notch (a notch moves 100 pixels
// in the browsers' pixel mode), a page a page.
const LINES_PER_NOTCH = 3;
const WHEEL_NOTCH_PX = 100;
const PAGE_LINES = 27;
// A touch that moves this far (CSS pixels) is a swipe, not a tap.
const SWIPE_PX = 30;

function loadSettings() {
  try {
    const text = localStorage.getItem(SETTINGS_KEY);
    return text ? Uint8Array.from(atob(text), (c) => c.charCodeAt(0)) : null;
  } catch {
    return null;
  }
}

function storeSettings(bytes) {
  try {
    localStorage.setItem(SETTINGS_KEY, btoa(String.fromCharCode(...bytes)));
  } catch {
    // Storage refused (private mode, full): the colours last this visit only.
  }
}

function sameBytes(a, b) {
  if (!a || !b || a.length !== b.length) return false;
  for (let i = 0; i < a.length; ++i) if (a[i] !== b[i]) return false;
  return true;
}

async function fetchBytes(url) {
  const response = await fetch(url);
  if (!response.ok) throw new Error(`${url}: ${response.status} ${response.statusText}`);
  return new Uint8Array(await response.arrayBuffer());
}

export class PlomPage {
  constructor(elements) {
    this.el = elements;
    this.machine = null;
    this.state = 'loading';
    this.keyWaiter = null;
    this.settings = loadSettings();
    this.queue = Promise.resolve();
    this.ctx = this.el.canvas.getContext('2d');
    this.firstScreenMs = null;
    this.runs = 0;
    this.runMs = 0; // the page's time inside the machine
    this.idleWaiters = [];
    this.linked = null; // the address the text came from
  }

  async open() {
    // All at once: the module, the fonts and the sample.
    const fontsComing = Promise.all(FONTS.map((name) => fetchBytes('fonts/' + name)));
    const sampleComing = fetchBytes(SAMPLE);
    this.machine = await Machine.load('plom.js', 'createPlomModule', 'plom.wasm');
    const fonts = await fontsComing;
    FONTS.forEach((name, i) => this.machine.writeFile(`${PROGRAM_DIR}/${name}`, fonts[i]));
    if (this.settings) this.machine.writeFile(SETTINGS_PATH, this.settings);
    this.hookEvents();
    this.hookTouch();
    this.fitCanvas();
    await this.openText('yetnorae.txt', await sampleComing, { focus: false });
  }

  hookEvents() {
    const { canvas, fileInput, openButton, saveButton, fullscreenButton, drop } = this.el;
    canvas.addEventListener('keydown', (event) => this.keyDown(event));
    canvas.addEventListener('focus', () => this.showFocus(true));
    canvas.addEventListener('blur', () => this.showFocus(false));
    window.addEventListener('resize', () => this.fitCanvas());
    // A zoom or a move to a screen of another density changes the ratio.
    const watchRatio = () => {
      matchMedia(`(resolution: ${window.devicePixelRatio}dppx)`).addEventListener('change', () => {
        this.fitCanvas();
        watchRatio();
      }, { once: true });
    };
    watchRatio();
    openButton.addEventListener('click', () => fileInput.click());
    fullscreenButton.addEventListener('click', () => this.toggleFullscreen());
    document.addEventListener('fullscreenchange', () => {
      const on = document.fullscreenElement === this.el.area;
      fullscreenButton.setAttribute('aria-pressed', String(on));
      this.fitCanvas();
      if (on) canvas.focus();
    });
    fileInput.addEventListener('change', () => {
      const file = fileInput.files[0];
      if (file) this.openFile(file);
      fileInput.value = '';
    });
    saveButton.addEventListener('click', () => this.savePng());
    acceptDrops(drop, (files) => {
      if (!files[0]) return;
      this.openFile(files[0], files.length === 1 ? '' : `${files.length} files dropped: the viewer ` +
        `shows one text at a time, so only the first, ${files[0].name}, is shown`);
    });
    // Another choice shows the text again in it.
    this.el.encoding.addEventListener('change', () => {
      if (this.lastText) this.openText(this.lastText.name, this.lastText.bytes, { note: this.lastText.note });
    });
  }

  // The screen at the largest whole number of device pixels a pixel that
  // fits the width (and the height, where a larger one would not fit it);
  // narrower than 640 device pixels, the width, scaled down smoothly.
  fitCanvas() {
    const { canvas, screen, area } = this.el;
    const ratio = window.devicePixelRatio || 1;
    const box = screen.getBoundingClientRect();
    let width = document.documentElement.clientWidth - 2 * box.left;
    let height = window.innerHeight - box.top - 16;
    if (document.fullscreenElement === area) {
      // The whole screen but for the key buttons and the note below.
      width = area.clientWidth - 16;
      height = area.clientHeight - (area.scrollHeight - screen.offsetHeight);
    }
    const across = Math.floor((width * ratio + 0.01) / WIDTH);
    let scale = Math.max(Math.min(across, Math.floor((height * ratio + 0.01) / HEIGHT)), 1);
    // A width layout holds exactly (in 64ths of a CSS pixel) where one of
    // the scales has it (at 3 device pixels a CSS pixel, every third).
    for (let k = scale; k >= 1; --k) {
      const units = (WIDTH * k * 64) / ratio;
      if (Math.abs(units - Math.round(units)) < 1e-6) {
        scale = k;
        break;
      }
    }
    canvas.classList.toggle('shrunk', across < 1);
    const cssWidth = across < 1 ? width : (WIDTH * scale) / ratio;
    canvas.style.width = `${cssWidth}px`;
    canvas.style.height = `${(cssWidth * HEIGHT) / WIDTH}px`;
    this.alignCanvas();
  }

  // The screen's corner on a device pixel, or every pixel would straddle two.
  alignCanvas() {
    const { canvas } = this.el;
    const ratio = window.devicePixelRatio || 1;
    canvas.style.left = canvas.style.top = '0px';
    const box = canvas.getBoundingClientRect();
    // Chrome paints a box at a whole device pixel cleanly only where it is
    // a whole CSS pixel too: the next such place (at 1.25 every fourth CSS
    // pixel, at 1.5 every second).
    const shift = (at) => {
      for (let d = Math.ceil(at * ratio - 0.001); d < at * ratio + 64; ++d) {
        const target = d / ratio;
        if (Math.abs(target - Math.round(target)) < 1e-6) return Math.round(target) - at;
      }
      return Math.ceil(at) - at;
    };
    canvas.style.left = `${shift(box.left + window.scrollX)}px`;
    canvas.style.top = `${shift(box.top + window.scrollY)}px`;
  }

  // The viewer's keys by touch, button and wheel, as the keyboard's.
  hookTouch() {
    const { canvas, keyButtons } = this.el;
    for (const button of keyButtons)
      button.addEventListener('click', () => this.pressKey(button.dataset.key));
    let start = null;
    canvas.addEventListener('pointerdown', (event) => {
      if (event.pointerType !== 'mouse') start = { x: event.clientX, y: event.clientY };
    });
    canvas.addEventListener('pointercancel', () => { start = null; });
    // The screen's touches are the viewer's: no scroll, fling or tap of the browser's.
    for (const type of ['touchstart', 'touchmove'])
      canvas.addEventListener(type, (event) => event.preventDefault(), { passive: false });
    canvas.addEventListener('pointerup', (event) => {
      if (!start) return;
      const dx = event.clientX - start.x, dy = event.clientY - start.y;
      start = null;
      if (Math.abs(dy) >= SWIPE_PX && Math.abs(dy) > Math.abs(dx)) {
        this.pressKey(dy < 0 ? 'PgDn' : 'PgUp');
      } else if (Math.abs(dx) < SWIPE_PX) {
        const box = canvas.getBoundingClientRect();
        this.pressKey(event.clientY < box.top + box.height / 2 ? 'PgUp' : 'PgDn');
      }
    });
    let lines = 0;
    canvas.addEventListener('wheel', (event) => {
      event.preventDefault();
      const perUnit = [LINES_PER_NOTCH / WHEEL_NOTCH_PX, 1, PAGE_LINES][event.deltaMode] ?? 0;
      lines += event.deltaY * perUnit;
      const whole = Math.trunc(lines);
      lines -= whole;
      for (let i = 0; i < Math.abs(whole); ++i)
        if (!this.pressKey(whole > 0 ? 'Down' : 'Up')) break;
    }, { passive: false });
  }

  // A key of the viewer by its name on the buttons; false when not taken.
  pressKey(name) {
    const [scan, grey, mods] = VIEWER_KEYS[name];
    if (!this.machine) return false;
    if (!this.machine.underWay) {
      if (this.state === 'exited' && this.lastText && name !== 'Esc')
        this.openText(this.lastText.name, this.lastText.bytes, { focus: false });
      return false;
    }
    return this.sendKey(scan, grey, mods);
  }

  // Only the viewer's own keys are taken from the browser; Tab and
  // Shift+Tab leave the screen, and reload, find, zoom, full screen and the
  // rest stay the browser's.
  keyDown(event) {
    if (!isViewerKey(event)) {
      if (event.key === 'Enter' && this.reopen(event)) event.preventDefault();
      return;
    }
    event.preventDefault();
    if (this.reopen(event)) return;
    const [scan, grey] = PC_KEYS.get(event.code);
    this.sendKey(scan, grey, modifierBits(event));
  }

  // After Esc, Enter or a key of the viewer opens the last text again.
  reopen(event) {
    if (!this.machine || this.machine.underWay) return false;
    if (this.state === 'exited' && this.lastText && !event.repeat)
      this.openText(this.lastText.name, this.lastText.bytes);
    return true;
  }

  sendKey(scan, grey, mods) {
    if (!this.machine?.underWay) return false;
    const taken = this.machine.module._plom_key(scan, grey ? 1 : 0, mods) !== 0;
    if (taken) this.wake();
    return taken;
  }

  showFocus(focused) {
    const note = this.el.focusNote;
    note.classList.toggle('active', focused);
    note.textContent = focused
      ? 'Keys go to the screen: Up, Down, PgUp, PgDn, Ctrl+PgUp, Ctrl+PgDn, F5, F6, Alt+S and Esc. ' +
        'Tab or Shift+Tab leaves it.'
      : 'Click the screen or Tab to it to page with the keys.';
  }

  toggleFullscreen() {
    if (document.fullscreenElement) document.exitFullscreen();
    else this.el.area.requestFullscreen?.().catch(() => this.status('full screen refused'));
  }

  wake() {
    if (this.state !== 'waiting_for_key') return;
    this.state = 'running';
    const waiter = this.keyWaiter;
    this.keyWaiter = null;
    if (waiter) waiter();
  }

  openFile(file, note = '') {
    file.arrayBuffer().then((buffer) => this.openText(file.name, new Uint8Array(buffer), { note, link: null }),
      (error) => this.status(`${file.name}: cannot be read (${error.message})`));
  }

  // Ends the run on screen through the program's own Esc, then starts the
  // program on the text; one text after another, in the order given.
  // link: the address it came from (null: none; left out: the sample or
  // the same text again).
  openText(name, bytes, { focus = true, note = '', link } = {}) {
    this.lastText = { name, bytes, note };
    if (link !== undefined) {
      this.linked = link;
      this.onOpened?.(link);
    }
    this.queue = this.queue.then(async () => {
      if (this.machine.underWay) {
        this.machine.module._plom_close();
        this.wake();
        await this.runDone;
      }
      if (this.textPath) this.machine.removeFile(this.textPath);
      // A folder of its own for each text, so that it keeps its name (the
      // viewer shows it, in Hangul too) and no earlier text is in the way.
      const base = name.split(/[\\/]/).pop() || 'TEXT.TXT';
      const path = `/texts/${++this.runs}/${base}`;
      this.machine.writeFile(path, bytes);
      this.textPath = path;
      this.note = note;
      this.status([name, note].filter(Boolean).join('; '));
      this.machine.module._plom_set_encoding(encodingCode(this.el.encoding.value, bytes));
      this.machine.start([path]);
      this.runDone = this.drive();
      if (focus) this.el.canvas.focus();
    });
    return this.queue;
  }

  async drive() {
    this.state = 'running';
    this.notesShown = false;
    for (;;) {
      const t0 = performance.now();
      const result = await this.machine.run(SLICE_MS);
      this.runMs += performance.now() - t0;
      this.present();
      this.takeConsole();
      if (!this.notesShown) this.showNotes();
      this.keepSettings();
      if (result.state === 'exited') {
        this.state = 'exited';
        this.status(`the viewer ended (status ${result.status}); press Enter on the screen to ` +
          'open the text again, or open or drop another');
        this.tellIdle();
        return;
      }
      if (result.state === 'waiting_for_key') {
        this.state = 'waiting_for_key';
        this.tellIdle();
        await new Promise((resolve) => { this.keyWaiter = resolve; });
      } else {
        await nextTurn();
      }
    }
  }

  // What the front end did with the text (as the native one says it on
  // standard error), once the run has started.
  showNotes() {
    this.notesShown = true;
    const notes = this.machine.cString(this.machine.module._plom_text_notes());
    const shown = notes.trim().replace(/\/texts\/\d+\//g, '');
    if (shown) this.status([shown, this.note].filter(Boolean).join('; '));
  }

  present() {
    const m = this.machine.module;
    const ptr = m._plom_screen_rgba();
    if (!ptr) return;
    const rgba = new Uint8ClampedArray(m.HEAPU8.buffer, ptr, WIDTH * HEIGHT * 4);
    this.ctx.putImageData(new ImageData(rgba, WIDTH, HEIGHT), 0, 0);
    if (this.firstScreenMs === null) this.firstScreenMs = performance.now();
  }

  takeConsole() {
    appendConsole(this.el.console, this.machine.takeConsole());
  }

  // Alt+S wrote PLOM.CFG: keep it for the next visit.
  keepSettings() {
    const bytes = this.machine.readFile(SETTINGS_PATH);
    if (bytes && !sameBytes(bytes, this.settings)) {
      this.settings = bytes;
      storeSettings(bytes);
    }
  }

  savePng() {
    this.el.canvas.toBlob((blob) => {
      const link = document.createElement('a');
      link.href = URL.createObjectURL(blob);
      link.download = 'plom-screen.png';
      link.click();
      setTimeout(() => URL.revokeObjectURL(link.href), 10000);
    }, 'image/png');
  }

  status(text) {
    this.el.status.textContent = text;
    this.alignCanvas(); // a line more or less above it moves the screen
  }

  // For tests and scripts: the run waits for a key with none typed.
  idle() { return this.state === 'waiting_for_key' || this.state === 'exited'; }
  whenIdle() {
    return this.idle() ? Promise.resolve() : new Promise((resolve) => this.idleWaiters.push(resolve));
  }
  tellIdle() {
    for (const resolve of this.idleWaiters.splice(0)) resolve();
  }
}
