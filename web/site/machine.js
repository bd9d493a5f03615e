// One instance of a program's module and the run of its program in it. The
// program runs in slices: run(budgetMs) resumes it until it waits for the
// page (a key, room for sound, the end of the slice) or ends, and tells which.
export const RUN_STATES = ['budget_spent', 'waiting_for_key', 'audio_full'];

// A program's WebAssembly compiled once (while it downloads), for every
// instance of it: the page's and the WAV worker's.
const compiled = new Map();
export function compileWasm(url) {
  if (!compiled.has(url)) {
    compiled.set(url, WebAssembly.compileStreaming(fetch(url)).catch(async () => {
      // A server that sends no application/wasm type: compiled from the bytes.
      const response = await fetch(url);
      if (!response.ok) throw new Error(`${url}: ${response.status} ${response.statusText}`);
      return WebAssembly.compile(await response.arrayBuffer());
    }));
  }
  return compiled.get(url);
}

// Emscripten's hook for a module instance from a compiled module.
export function instantiateFrom(wasm) {
  return (imports, receive) => {
    WebAssembly.instantiate(wasm, imports).then((instance) => receive(instance, wasm));
    return {};
  };
}

// A classic script (an emscripten module's loader), once.
const scripts = new Map();
export function loadScript(url) {
  if (!scripts.has(url)) {
    scripts.set(url, new Promise((resolve, reject) => {
      const script = document.createElement('script');
      script.src = url;
      script.onload = resolve;
      script.onerror = () => reject(new Error(`${url} did not load`));
      document.head.append(script);
    }));
  }
  return scripts.get(url);
}

export class Machine {
  // The program's module from its loader script and WebAssembly.
  static async load(scriptUrl, factoryName, wasmUrl) {
    const wasm = compileWasm(wasmUrl);
    // The page may have the loader already (PLOM's is a deferred script).
    if (!window[factoryName]) await loadScript(scriptUrl);
    const machine = new Machine();
    machine.wasm = await wasm;
    machine.module = await window[factoryName]({
      instantiateWasm: instantiateFrom(machine.wasm),
      onSuspend: (state, wakeUp) => machine.suspended(RUN_STATES[state], wakeUp),
      print: (text) => console.log(text),
      printErr: (text) => console.warn(text),
    });
    return machine;
  }

  constructor() {
    this.module = null;
    this.wakeUp = null;
    this.pending = null;
    this.started = false;
    this.exited = true;
    this.status = null;
  }

  get underWay() { return this.started && !this.exited; }

  makeDir(path) {
    const FS = this.module.FS;
    let dir = '';
    for (const part of path.split('/').slice(1)) {
      dir += '/' + part;
      if (!FS.analyzePath(dir).exists) FS.mkdir(dir);
    }
  }

  writeFile(path, bytes) {
    this.makeDir(path.slice(0, path.lastIndexOf('/')));
    this.module.FS.writeFile(path, bytes);
  }

  // The file and its folder, once empty.
  removeFile(path) {
    const FS = this.module.FS;
    if (FS.analyzePath(path).exists) FS.unlink(path);
    const dir = path.slice(0, path.lastIndexOf('/'));
    if (dir && FS.readdir(dir).length === 2) FS.rmdir(dir);
  }

  readFile(path) {
    const FS = this.module.FS;
    return FS.analyzePath(path).exists ? FS.readFile(path) : null;
  }

  // A fresh run of the program on these host paths; the last must have ended.
  start(files) {
    if (this.underWay) throw new Error('a run is under way');
    this.module._pt_clear_files();
    for (const file of files) this.module.ccall('pt_add_file', null, ['string'], [file]);
    this.started = false;
    this.exited = false;
    this.status = null;
  }

  // Resumes the run for up to budgetMs of the page's time: {state} when it
  // waits, {state: 'exited', status} when it has ended.
  run(budgetMs) {
    if (this.exited) return Promise.resolve({ state: 'exited', status: this.status });
    this.module._pt_set_budget_ms(budgetMs);
    return new Promise((resolve) => {
      this.pending = resolve;
      if (!this.started) {
        this.started = true;
        this.module.ccall('pt_main', 'number', [], [], { async: true }).then((status) => {
          this.exited = true;
          this.status = status;
          this.settle({ state: 'exited', status });
        });
      } else {
        const wakeUp = this.wakeUp;
        this.wakeUp = null;
        wakeUp();
      }
    });
  }

  suspended(state, wakeUp) {
    this.wakeUp = wakeUp;
    this.settle({ state });
  }

  settle(result) {
    const resolve = this.pending;
    this.pending = null;
    if (resolve) resolve(result);
  }

  // A NUL-terminated UTF-8 string of the module's memory.
  cString(ptr) {
    const heap = this.module.HEAPU8;
    let end = ptr;
    while (heap[end] !== 0) ++end;
    return new TextDecoder().decode(heap.subarray(ptr, end));
  }

  // The program's console output since the last call, as text.
  takeConsole() {
    const size = this.module._pt_console_size();
    if (size === 0) return '';
    const ptr = this.module._pt_console_data();
    const bytes = this.module.HEAPU8.slice(ptr, ptr + size);
    this.module._pt_console_take();
    return new TextDecoder('latin1').decode(bytes);
  }
}

// The next turn of the event loop (also in a tab in the background, where
// animation frames stop).
export function nextTurn() {
  return new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => resolve();
    channel.port2.postMessage(null);
  });
}

// Files dropped on element go to onFiles (an array); the element is marked
// while something is dragged over it.
export function acceptDrops(element, onFiles) {
  for (const type of ['dragenter', 'dragover']) {
    element.addEventListener(type, (event) => {
      event.preventDefault();
      element.classList.add('dragging');
    });
  }
  element.addEventListener('dragleave', () => element.classList.remove('dragging'));
  element.addEventListener('drop', (event) => {
    event.preventDefault();
    element.classList.remove('dragging');
    onFiles([...event.dataTransfer.files]);
  });
}

// Console output added to a console element, which follows the newest line
// unless it has been scrolled back.
export function appendConsole(element, text) {
  if (!text) return;
  const following = element.scrollTop + element.clientHeight >= element.scrollHeight - 4;
  element.textContent += text;
  if (following) element.scrollTop = element.scrollHeight;
}
