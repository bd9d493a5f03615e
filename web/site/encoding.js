// The page's side of plom's "auto" encoding: a text that is UTF-8 but for a
// few bad bytes (at most one in a thousand, and any character cut short at
// the end) is read as UTF-8, the bad bytes shown as '?'; anything else is
// left to the module's own rule (Johab, then EUC-KR, then shown as it is).
const MAX_BAD_PER_1000 = 1;

// The length of the UTF-8 sequence at i (RFC 3629: shortest forms, no
// surrogates, nothing past U+10FFFF); 0 where none starts, and -1 where one
// starts that the text's end cuts short.
function sequenceAt(bytes, i) {
  const b = bytes[i];
  if (b < 0x80) return 1;
  let length = 0, low = 0x80, high = 0xbf;
  if (b >= 0xc2 && b <= 0xdf) length = 2;
  else if (b >= 0xe0 && b <= 0xef) {
    length = 3;
    if (b === 0xe0) low = 0xa0;
    if (b === 0xed) high = 0x9f;
  } else if (b >= 0xf0 && b <= 0xf4) {
    length = 4;
    if (b === 0xf0) low = 0x90;
    if (b === 0xf4) high = 0x8f;
  } else return 0;
  for (let k = 1; k < length; ++k) {
    if (i + k === bytes.length) return -1;
    const c = bytes[i + k];
    if (c < (k === 1 ? low : 0x80) || c > (k === 1 ? high : 0xbf)) return 0;
  }
  return length;
}

// {bad, cut}: bytes that start no UTF-8 sequence, and whether the last
// character is cut short.
export function checkUtf8(bytes) {
  let bad = 0;
  for (let i = 0; i < bytes.length;) {
    const length = sequenceAt(bytes, i);
    if (length === -1) return { bad, cut: true };
    if (length === 0) {
      ++bad;
      ++i;
    } else {
      i += length;
    }
  }
  return { bad, cut: false };
}

// Whether auto reads the text as UTF-8 with its bad bytes as '?' (valid
// UTF-8 and ASCII the module's rule takes as it is).
export function isNearlyUtf8(bytes) {
  const { bad, cut } = checkUtf8(bytes);
  return (bad > 0 || cut) && bad * 1000 <= bytes.length * MAX_BAD_PER_1000;
}

// plom_set_encoding's codes for the page's choices.
export const ENCODING_CODES = { auto: 0, johab: 1, 'utf-8': 2, 'euc-kr': 3 };

// The module's code for a text under a choice.
export function encodingCode(choice, bytes) {
  if (choice === 'auto' && isNearlyUtf8(bytes)) return ENCODING_CODES['utf-8'];
  return ENCODING_CODES[choice] ?? 0;
}
