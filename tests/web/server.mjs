// Static server for the page tests: web/ as the site root, with logos/<name>.svg
// taken from the pinned logo packages, as the hub's build maps them.
import { createServer } from "node:http";
import { readFile } from "node:fs/promises";
import path from "node:path";
import { fileURLToPath } from "node:url";

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
export const WEB_DIR = path.join(ROOT, "web");
export const MODULES_DIR = path.join(ROOT, "node_modules");

export const CONTENT_TYPES = {
  ".html": "text/html; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".svg": "image/svg+xml",
  ".md": "text/markdown; charset=utf-8",
};

const LOGO = /^\/logos\/([a-z]+)\.svg$/;

export function resolveFile(urlPath) {
  const logo = LOGO.exec(urlPath);
  if (logo) return path.join(MODULES_DIR, "@browser-logos", logo[1], logo[1] + ".svg");
  const file = path.join(WEB_DIR, path.normalize(urlPath));
  return file.startsWith(WEB_DIR + path.sep) ? file : null;
}

export async function startServer() {
  const server = createServer(async (request, response) => {
    let urlPath;
    try {
      urlPath = decodeURIComponent(new URL(request.url, "http://127.0.0.1").pathname);
    } catch {
      urlPath = "";
    }
    // Chromium asks every origin for an icon; the hub's pages have none.
    if (urlPath === "/favicon.ico") {
      response.writeHead(204).end();
      return;
    }
    const file = urlPath ? resolveFile(urlPath) : null;
    const type = file && CONTENT_TYPES[path.extname(file)];
    if (request.method !== "GET" || !type) {
      response.writeHead(404).end();
      return;
    }
    try {
      const body = await readFile(file);
      response.writeHead(200, { "Content-Type": type, "Cache-Control": "no-store" }).end(body);
    } catch {
      response.writeHead(404).end();
    }
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address();
  return {
    origin: `http://127.0.0.1:${port}`,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}
