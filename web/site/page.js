// The page: two programs, each in its own module instance (PLOM's is
// started at once on the sample text, TALVO's, its code and module, only
// on first view). The address names the tab (#plom, #talvo), or a file of
// this site to open in it (#plom=URL, #talvo=URL).
import { PlomPage } from './plom_page.js';

const $ = (id) => document.getElementById(id);

const plom = new PlomPage({
  canvas: $('plom-canvas'), screen: $('plom-screen'), area: $('plom-area'), fileInput: $('plom-file'),
  openButton: $('plom-open'), encoding: $('plom-encoding'), saveButton: $('plom-png'),
  fullscreenButton: $('plom-fullscreen'), focusNote: $('plom-focus-note'),
  keyButtons: [...document.querySelectorAll('.viewer-keys button')],
  drop: $('plom'), status: $('plom-status'), console: $('plom-console'),
});
// For scripts and the browser tests.
window.plom = plom;

let talvo = null;
async function openTalvo() {
  const { TalvoPage } = await import('./talvo_page.js');
  talvo = new TalvoPage({
    fileInput: $('talvo-file'), openButton: $('talvo-open'), drop: $('talvo'),
    playButton: $('talvo-play'), stopButton: $('talvo-stop'), pauseButton: $('talvo-pause'),
    volume: $('talvo-volume'), volumeText: $('talvo-volume-text'), muteButton: $('talvo-mute'),
    title: $('talvo-title'), section: $('talvo'), seconds: $('talvo-seconds'),
    seek: $('talvo-seek'), voices: $('talvo-voices'), voicesButton: $('talvo-voices-button'),
    wavProgress: $('talvo-wav-progress'), cancelButton: $('talvo-wav-cancel'),
    playlist: $('talvo-playlist'), bank: $('talvo-bank'), demoBankButton: $('talvo-demo-bank'),
    time: $('talvo-time'), state: $('talvo-state'), wavState: $('talvo-wav-state'),
    console: $('talvo-console'),
  });
  window.talvo = talvo;
  talvo.onOpened = (link) => { if (shown === 'talvo') setAddress(link ? `#talvo=${link}` : '#talvo'); };
  await talvo.open();
}

let talvoOpened = null;
let shown = 'plom';
function show(name) {
  shown = name;
  $('plom').hidden = name !== 'plom';
  $('talvo').hidden = name !== 'talvo';
  $('show-plom').setAttribute('aria-pressed', String(name === 'plom'));
  $('show-talvo').setAttribute('aria-pressed', String(name === 'talvo'));
  if (name === 'talvo') {
    talvoOpened ??= openTalvo().catch((error) => {
      $('talvo-state').textContent = 'cannot start: ' + error.message;
      talvoOpened = null;
      throw error;
    });
  }
  if (name === 'plom') plom.fitCanvas();
  return talvoOpened;
}
window.showProgram = show;

// The address follows the tab; a file opened from a link stays in it
// until another one is opened.
function setAddress(hash) {
  if (location.hash !== hash) history.replaceState(null, '', hash || location.pathname);
}
$('show-plom').addEventListener('click', () => {
  show('plom');
  setAddress(plom.linked ? `#plom=${plom.linked}` : '#plom');
});
$('show-talvo').addEventListener('click', () => {
  show('talvo');
  setAddress(talvo?.linked ? `#talvo=${talvo.linked}` : '#talvo');
});
plom.onOpened = (link) => { if (shown === 'plom') setAddress(link ? `#plom=${link}` : '#plom'); };

// A file of this site named in the address: its bytes, or an error in words.
async function linkedFile(value) {
  let url;
  try {
    url = new URL(decodeURIComponent(value), location.href);
  } catch {
    throw new Error(`${value}: not an address`);
  }
  if (url.origin !== location.origin) throw new Error(`${value}: only files of this site open from a link`);
  const response = await fetch(url);
  if (!response.ok) throw new Error(`${value}: ${response.status} ${response.statusText}`);
  const name = decodeURIComponent(url.pathname.split('/').pop()) || 'file';
  return { name, bytes: new Uint8Array(await response.arrayBuffer()), link: value };
}

async function followAddress() {
  const match = /^#(plom|talvo)(?:=(.+))?$/.exec(location.hash);
  if (!match) return;
  const [, program, value] = match;
  show(program);
  if (!value) return;
  const status = program === 'plom' ? $('plom-status') : $('talvo-state');
  try {
    const file = await linkedFile(value);
    if (program === 'plom') {
      await plomStarted;
      await plom.openText(file.name, file.bytes, { focus: false, link: file.link });
    } else {
      await show('talvo');
      talvo.addLinked(file);
    }
  } catch (error) {
    status.textContent = error.message;
  }
}
window.addEventListener('hashchange', followAddress);

const plomStarted = plom.open().catch((error) => {
  $('plom-status').textContent = 'cannot start: ' + error.message;
});
followAddress();

// Offline use and installing, once the first screen is up (its files
// first, then the rest of the site into the cache).
plomStarted.then(() => {
  if ('serviceWorker' in navigator && window.isSecureContext)
    navigator.serviceWorker.register('service_worker.js').catch(() => {});
});
