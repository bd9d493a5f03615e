// The page: two programs, each in its own module instance (PLOM's is
// started at once on the sample text, TALVO's on first view).
import { PlomPage } from './plom_page.js';
import { TalvoPage } from './talvo_page.js';

const $ = (id) => document.getElementById(id);

const plom = new PlomPage({
  canvas: $('plom-canvas'), screen: $('plom-screen'), fileInput: $('plom-file'),
  openButton: $('plom-open'), encoding: $('plom-encoding'), saveButton: $('plom-png'), fullscreenButton: $('plom-fullscreen'),
  focusNote: $('plom-focus-note'), keyButtons: [...document.querySelectorAll('.viewer-keys button')],
  drop: $('plom'), status: $('plom-status'),
  console: $('plom-console'),
});
const talvo = new TalvoPage({
  fileInput: $('talvo-file'), openButton: $('talvo-open'), drop: $('talvo'), playButton: $('talvo-play'),
  stopButton: $('talvo-stop'), seconds: $('talvo-seconds'), wavProgress: $('talvo-wav-progress'),
  cancelButton: $('talvo-wav-cancel'),
  playlist: $('talvo-playlist'), bank: $('talvo-bank'), demoBankButton: $('talvo-demo-bank'),
  time: $('talvo-time'),
  state: $('talvo-state'), wavState: $('talvo-wav-state'), console: $('talvo-console'),
});
// For scripts and the browser tests.
window.plom = plom;
window.talvo = talvo;

let talvoOpened = null;
function show(name) {
  $('plom').hidden = name !== 'plom';
  $('talvo').hidden = name !== 'talvo';
  $('show-plom').setAttribute('aria-pressed', String(name === 'plom'));
  $('show-talvo').setAttribute('aria-pressed', String(name === 'talvo'));
  if (name === 'talvo') talvoOpened ??= talvo.open();
  if (name === 'plom') plom.fitCanvas();
  return talvoOpened;
}
window.showProgram = show;
$('show-plom').addEventListener('click', () => show('plom'));
$('show-talvo').addEventListener('click', () => show('talvo'));
if (location.hash === '#talvo') show('talvo');

plom.open().catch((error) => {
  $('plom-status').textContent = 'cannot start: ' + error.message;
});
