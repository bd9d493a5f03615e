// A static file server for the site folder on the loopback address, for
// trying the page and for the browser tests: node serve.mjs DIR [PORT]
// (port 0 picks a free one). Prints the address once it listens. Files go
// brotli- or gzip-compressed where the browser takes it and it pays, with
// an ETag, so that a visit after the first moves only 304s; a request it
// cannot read gets 400.
import { createHash } from 'node:crypto';
import { createServer } from 'node:http';
import { readFile, stat } from 'node:fs/promises';
import path from 'node:path';
import { brotliCompress, brotliCompressSync, constants as zlib, gzipSync } from 'node:zlib';

const TYPES = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8', '.wasm': 'application/wasm', '.png': 'image/png',
  '.svg': 'image/svg+xml', '.txt': 'text/plain', '.json': 'application/json',
  '.webmanifest': 'application/manifest+json',
};
// Already compressed: sent as they are.
const STORED = new Set(['.png']);

// The file's bytes, validator and compressed forms, made once a version.
const cache = new Map();

async function load(file) {
  const info = await stat(file);
  if (!info.isFile()) return null;
  const version = `${info.size}-${info.mtimeMs}`;
  const known = cache.get(file);
  if (known?.version === version) return known;
  const body = await readFile(file);
  const entry = {
    version,
    body,
    // Weak: the same for every encoding of the same bytes.
    etag: `W/"${createHash('sha256').update(body).digest('base64url').slice(0, 22)}"`,
    forms: {},
  };
  if (!STORED.has(path.extname(file)) && body.length > 256) {
    // Quick brotli at once; the best one (a second for a large module) is
    // made meanwhile and takes its place.
    const brotli = (quality) => ({
      params: { [zlib.BROTLI_PARAM_QUALITY]: quality, [zlib.BROTLI_PARAM_SIZE_HINT]: body.length },
    });
    const br = brotliCompressSync(body, brotli(5));
    const gzip = gzipSync(body, { level: 9 });
    if (br.length < body.length) entry.forms.br = br;
    if (gzip.length < body.length) entry.forms.gzip = gzip;
    brotliCompress(body, brotli(zlib.BROTLI_MAX_QUALITY), (error, best) => {
      if (!error && best.length < (entry.forms.br ?? body).length) entry.forms.br = best;
    });
  }
  cache.set(file, entry);
  return entry;
}

// The encodings the request takes, by its Accept-Encoding (q=0 refuses).
function accepted(request) {
  const taken = new Set();
  for (const part of (request.headers['accept-encoding'] ?? '').split(',')) {
    const [name, ...params] = part.trim().toLowerCase().split(';');
    const q = params.map((p) => p.trim()).find((p) => p.startsWith('q='));
    if (name && !(q && Number(q.slice(2)) === 0)) taken.add(name);
  }
  return taken;
}

async function answer(base, request, response) {
  if (request.method !== 'GET' && request.method !== 'HEAD') {
    response.writeHead(405, { Allow: 'GET, HEAD' }).end();
    return;
  }
  let pathname;
  try {
    pathname = decodeURIComponent(new URL(request.url, 'http://localhost').pathname);
  } catch {
    response.writeHead(400, { 'Content-Type': 'text/plain' }).end('malformed request path\n');
    return;
  }
  if (pathname.includes('\0')) {
    response.writeHead(400).end();
    return;
  }
  let file = path.normalize(path.join(base, pathname));
  if (file !== base && !file.startsWith(base + path.sep)) {
    response.writeHead(403).end();
    return;
  }
  if (pathname.endsWith('/')) file = path.join(file, 'index.html');
  let entry;
  try {
    entry = await load(file);
  } catch {
    entry = null;
  }
  if (!entry) {
    response.writeHead(404).end();
    return;
  }
  const headers = {
    'Content-Type': TYPES[path.extname(file)] ?? 'application/octet-stream',
    // Kept, and asked after each time: a rebuilt site shows at once.
    'Cache-Control': 'no-cache',
    ETag: entry.etag,
    Vary: 'Accept-Encoding',
  };
  const tags = (request.headers['if-none-match'] ?? '').split(',').map((tag) => tag.trim());
  if (tags.includes(entry.etag) || tags.includes('*')) {
    response.writeHead(304, headers).end();
    return;
  }
  const taken = accepted(request);
  let body = entry.body;
  for (const encoding of ['br', 'gzip']) {
    if (entry.forms[encoding] && taken.has(encoding)) {
      body = entry.forms[encoding];
      headers['Content-Encoding'] = encoding;
      break;
    }
  }
  headers['Content-Length'] = body.length;
  response.writeHead(200, headers);
  response.end(request.method === 'HEAD' ? undefined : body);
}

export function serve(root, port = 0) {
  const base = path.resolve(root);
  const server = createServer((request, response) => {
    answer(base, request, response).catch((error) => {
      if (!response.headersSent) response.writeHead(500);
      response.end();
      console.error(`serve: ${request.url}: ${error.message}`);
    });
  });
  return new Promise((resolve) => {
    server.listen(port, '127.0.0.1', () => resolve(server));
  });
}

if (process.argv[1] && path.resolve(process.argv[1]) === path.resolve(new URL(import.meta.url).pathname)) {
  const [root, port] = process.argv.slice(2);
  if (!root) {
    console.error('usage: node serve.mjs SITE_DIR [PORT]');
    process.exit(2);
  }
  const server = await serve(root, Number(port ?? 8000));
  console.log(`serving ${path.resolve(root)} at http://127.0.0.1:${server.address().port}/`);
}
