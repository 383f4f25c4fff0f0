'use strict';

// The development companion: the hub's side of the contract without real downloads. It listens on
// HOST:PORT, answers GET /health, learns from the browser extension that it is connected, and
// prints one "[job <id>] preparing <text>" line per pretend job to standard output.

const http = require('node:http');
const fs = require('node:fs');
const path = require('node:path');
const { execFile, spawn } = require('node:child_process');

const VERSION = '0.1.0-dev';
const HOST = process.env.HOST || '127.0.0.1';
const PORT = Number.parseInt(process.env.PORT || '8765', 10);
const YTDLP_PATH = process.env.YTDLP_PATH || '';
const MAX_BODY_BYTES = 16 * 1024;
const MAX_TEXT_LENGTH = 2000;

// Extension pages call from these origins only; web pages must not reach the companion.
const EXTENSION_ORIGIN = /^(chrome-extension:\/\/[a-p]{32}|moz-extension:\/\/[0-9a-f-]{36})$/;

const state = {
  ytdlp: null,
  ffmpeg: false,
  extension: { connected: false, version: '' },
};
let nextJob = 1;

function isExecutableFile(file) {
  try {
    fs.accessSync(file, fs.constants.X_OK);
    return fs.statSync(file).isFile();
  } catch {
    return false;
  }
}

function findOnPath(name) {
  const folders = (process.env.PATH || '').split(path.delimiter).filter(Boolean);
  const names = process.platform === 'win32' ? [`${name}.exe`] : [name];
  return folders.some((folder) => names.some((file) => isExecutableFile(path.join(folder, file))));
}

function detectTools() {
  state.ffmpeg = findOnPath('ffmpeg');
  if (YTDLP_PATH && isExecutableFile(YTDLP_PATH)) {
    execFile(YTDLP_PATH, ['--version'], { timeout: 10000, windowsHide: true }, (error, stdout) => {
      if (!error) {
        state.ytdlp = String(stdout).trim().split(/\r?\n/)[0] || null;
      }
    });
  }
}

function isLoopback(address) {
  return address === '::1' || /^(::ffff:)?127\.\d+\.\d+\.\d+$/.test(address || '');
}

// A page on another site could point a name of its own at 127.0.0.1; only our names count.
function isOwnHost(host) {
  return [`127.0.0.1:${PORT}`, `localhost:${PORT}`, `[::1]:${PORT}`].includes(String(host || '').toLowerCase());
}

function send(res, status, value, extraHeaders = {}) {
  const body = value === undefined ? '' : JSON.stringify(value);
  res.writeHead(status, {
    'Content-Type': 'application/json; charset=utf-8',
    'Content-Length': Buffer.byteLength(body),
    'Cache-Control': 'no-store',
    ...extraHeaders,
  });
  res.end(body);
}

function readJson(req) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    let size = 0;
    req.on('data', (chunk) => {
      size += chunk.length;
      if (size > MAX_BODY_BYTES) {
        reject(new Error('body too large'));
        req.destroy();
        return;
      }
      chunks.push(chunk);
    });
    req.on('end', () => {
      try {
        resolve(JSON.parse(Buffer.concat(chunks).toString('utf8')));
      } catch (error) {
        reject(error);
      }
    });
    req.on('error', reject);
  });
}

function health() {
  const body = { version: VERSION };
  if (state.ytdlp !== null) {
    body.ytdlp = state.ytdlp;
  }
  body.ffmpeg = state.ffmpeg;
  body.extension = { connected: state.extension.connected, version: state.extension.version };
  return body;
}

// One line per job: control characters would split it or forge another one.
function cleanText(value) {
  if (typeof value !== 'string') {
    return '';
  }
  return value.replace(/[\u0000-\u001f\u007f\u0085\u2028\u2029]/g, ' ').trim().slice(0, MAX_TEXT_LENGTH);
}

function startJob(text) {
  const id = nextJob++;
  process.stdout.write(`[job ${id}] preparing ${text}\n`);
  if (YTDLP_PATH && isExecutableFile(YTDLP_PATH)) {
    const tool = spawn(YTDLP_PATH, ['--simulate', '--', text], { stdio: 'ignore', windowsHide: true });
    tool.on('error', (error) => process.stderr.write(`job ${id}: ${error.message}\n`));
  }
  return id;
}

async function route(req, res, cors) {
  const url = new URL(req.url, `http://${req.headers.host}`);
  if (req.method === 'GET' && url.pathname === '/health') {
    send(res, 200, health(), { ...cors, Connection: 'close' });
    return;
  }
  if (req.method === 'POST' && url.pathname === '/extension/hello') {
    const body = await readJson(req);
    const version = body && typeof body.version === 'string' ? body.version.slice(0, 64) : '';
    state.extension = { connected: true, version };
    send(res, 200, { version: VERSION }, cors);
    return;
  }
  if (req.method === 'POST' && url.pathname === '/jobs') {
    const text = cleanText((await readJson(req))?.text);
    if (!text) {
      send(res, 400, { error: 'A job needs a text.' }, cors);
      return;
    }
    send(res, 202, { id: startJob(text) }, cors);
    return;
  }
  send(res, 404, { error: 'Not found.' }, cors);
}

const server = http.createServer((req, res) => {
  const origin = req.headers.origin;
  if (!isLoopback(req.socket.remoteAddress) || !isOwnHost(req.headers.host)) {
    send(res, 403, { error: 'Forbidden.' });
    return;
  }
  if (origin !== undefined && !EXTENSION_ORIGIN.test(origin)) {
    send(res, 403, { error: 'Forbidden origin.' });
    return;
  }
  const cors = origin === undefined ? {} : { 'Access-Control-Allow-Origin': origin, Vary: 'Origin' };
  if (req.method === 'OPTIONS') {
    res.writeHead(204, {
      ...cors,
      'Access-Control-Allow-Methods': 'GET, POST',
      'Access-Control-Allow-Headers': 'Content-Type',
      'Access-Control-Max-Age': '600',
    });
    res.end();
    return;
  }
  route(req, res, cors).catch(() => {
    if (!res.headersSent) {
      send(res, 400, { error: 'Bad request.' }, cors);
    }
  });
});

server.on('error', (error) => {
  process.stderr.write(`companion: ${error.message}\n`);
  process.exit(1);
});

detectTools();
server.listen(PORT, HOST, () => {
  process.stdout.write(`companion ${VERSION} listening on ${HOST}:${PORT}\n`);
});
