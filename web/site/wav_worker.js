// "Save as WAV" off the page's thread: a module instance of its own runs
// the song as talvo-render --wav does and hands back the file.
importScripts('talvo.js');

let modulePromise = null;

onmessage = async (event) => {
  try {
    postMessage(await render(event.data));
  } catch (error) {
    postMessage({ code: -1, messages: `cannot render: ${error.message ?? error} ${error.stack ?? ''}`, wav: null });
  }
};

async function render({ song, bank, seconds, rate }) {
  modulePromise ??= createTalvoModule({ print: () => {}, printErr: () => {} });
  const m = await modulePromise;
  const FS = m.FS;
  for (const dir of ['/render', '/render/song', '/render/bank'])
    if (!FS.analyzePath(dir).exists) FS.mkdir(dir);
  const songPath = '/render/song/' + song.name;
  const bankPath = '/render/bank/' + bank.name;
  const wavPath = '/render/out.wav';
  FS.writeFile(songPath, song.bytes);
  FS.writeFile(bankPath, bank.bytes);
  m._pt_clear_files();
  m.ccall('pt_add_file', null, ['string'], [songPath]);
  m.ccall('pt_add_file', null, ['string'], [bankPath]);
  m._pt_console_take();
  const code = m.ccall('talvo_render_wav', 'number', ['string', 'number', 'number'],
    [wavPath, seconds, rate]);
  const size = m._pt_console_size();
  const ptr = m._pt_console_data();
  const messages = new TextDecoder('latin1').decode(m.HEAPU8.slice(ptr, ptr + size));
  m._pt_console_take();
  let wav = null;
  if (FS.analyzePath(wavPath).exists) {
    wav = FS.readFile(wavPath);
    FS.unlink(wavPath);
  }
  FS.unlink(songPath);
  FS.unlink(bankPath);
  return { code, messages, wav };
}
