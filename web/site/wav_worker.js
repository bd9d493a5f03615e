// "Save as WAV" off the page's thread: a module instance of its own runs
// the song as talvo-render --wav does and hands back the file. The page
// makes one for a row of renders and ends it after them, which is the
// only way to give the memory of a long render back.
//   page -> {wasm} (the page's compiled module, first), then
//           {song, bank, seconds, rate, maxBytes}
//   worker -> {type: 'size', bytes} (before), {type: 'progress', bytes},
//             {type: 'done', code, messages, wav, refused}
importScripts('talvo.js');

const WAV_HEADER_BYTES = 44;
const CHIP_RATE_HZ = 49716;
const AFTER_SONG_SECONDS = 2; // talvo-render's key comes two seconds after the song
const PROGRESS_EVERY_BYTES = 1 << 20;

let modulePromise = null;
let wasm = null;

onmessage = async (event) => {
  if (event.data.wasm) {
    wasm = event.data.wasm;
    return;
  }
  try {
    const result = await render(event.data);
    postMessage(result, result.wav ? [result.wav.buffer] : []);
  } catch (error) {
    postMessage({ type: 'done', code: -1, messages: `cannot render: ${error.message ?? error}\n`, wav: null });
  }
};

function consoleText(m) {
  const size = m._pt_console_size();
  const ptr = m._pt_console_data();
  const text = new TextDecoder('latin1').decode(m.HEAPU8.slice(ptr, ptr + size));
  m._pt_console_take();
  return text;
}

async function render({ song, bank, seconds, rate, maxBytes }) {
  modulePromise ??= createTalvoModule({
    print: () => {},
    printErr: () => {},
    // The page's compiled module; without it the loader fetches its own.
    ...(wasm && {
      instantiateWasm: (imports, receive) => {
        WebAssembly.instantiate(wasm, imports).then((instance) => receive(instance, wasm));
        return {};
      },
    }),
  });
  const m = await modulePromise;
  const FS = m.FS;
  for (const dir of ['/render', '/render/song', '/render/bank'])
    if (!FS.analyzePath(dir).exists) FS.mkdir(dir);
  const songPath = '/render/song/' + song.name;
  const bankPath = '/render/bank/' + bank.name;
  const wavPath = '/render/out.wav';
  FS.writeFile(songPath, song.bytes);
  FS.writeFile(bankPath, bank.bytes);
  try {
    m._pt_clear_files();
    m.ccall('pt_add_file', null, ['string'], [songPath]);
    m.ccall('pt_add_file', null, ['string'], [bankPath]);
    m._pt_console_take();

    // The size first, from a run without sound.
    const songSeconds = seconds >= 0 ? seconds : m._talvo_song_seconds();
    const frames = songSeconds < 0 ? 0
      : Math.ceil((seconds >= 0 ? seconds : songSeconds + AFTER_SONG_SECONDS) * (rate || CHIP_RATE_HZ));
    const bytes = WAV_HEADER_BYTES + frames * 4;
    postMessage({ type: 'size', bytes });
    if (bytes > maxBytes) return { type: 'done', refused: true, bytes };

    // Progress as the file grows (the render is one call; it writes a
    // temporary beside out.wav and renames it).
    const write = FS.write;
    let written = 0, told = 0;
    FS.write = (stream, ...rest) => {
      const count = write.call(FS, stream, ...rest);
      if (/^\/render\/[^/]*$/.test(stream.path ?? '') && (written += count) - told >= PROGRESS_EVERY_BYTES) {
        told = written;
        postMessage({ type: 'progress', bytes: written });
      }
      return count;
    };
    let code;
    try {
      code = m.ccall('talvo_render_wav', 'number', ['string', 'number', 'number'], [wavPath, seconds, rate]);
    } finally {
      FS.write = write;
    }
    let wav = null;
    if (FS.analyzePath(wavPath).exists) {
      wav = FS.readFile(wavPath);
      FS.unlink(wavPath);
    }
    return { type: 'done', code, messages: consoleText(m), wav };
  } finally {
    FS.unlink(songPath);
    FS.unlink(bankPath);
  }
}
