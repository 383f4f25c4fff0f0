import { describe, it, before, after } from "node:test";
import assert from "node:assert/strict";
import { startServer } from "./server.mjs";

// The logo packages are pinned so that each file is the one the hub's
// built-in content lists, byte for byte in size.
const LOGOS = { chrome: 1065, chromium: 516, edge: 2886, brave: 1809, vivaldi: 1018, opera: 1020, firefox: 7488 };

let server;
before(async () => {
  server = await startServer();
});
after(() => server?.close());

const get = (path) => fetch(server.origin + path);

describe("page test server", () => {
  const TYPES = [
    ["/setup.html", "text/html; charset=utf-8"],
    ["/tray-menu.css", "text/css; charset=utf-8"],
    ["/toast.js", "text/javascript; charset=utf-8"],
    ["/logos/README.md", "text/markdown; charset=utf-8"],
    ["/logos/opera.svg", "image/svg+xml"],
  ];
  for (const [path, type] of TYPES) {
    it(`serves ${path} as ${type}`, async () => {
      const response = await get(path);
      assert.equal(response.status, 200);
      assert.equal(response.headers.get("content-type"), type);
    });
  }

  it("serves each logo from its pinned package at the listed size", async () => {
    for (const [name, size] of Object.entries(LOGOS)) {
      const body = Buffer.from(await (await get(`/logos/${name}.svg`)).arrayBuffer());
      assert.equal(body.length, size, name);
      assert.match(body.toString("utf8"), /^<svg[\s>]/, name);
    }
  });

  const MISSING = ["/nothing.html", "/logos/safari.svg", "/../package.json", "/%2e%2e/package.json", "/", "/tests/web/server.mjs"];
  for (const path of MISSING) {
    it(`answers 404 for ${path}`, async () => {
      assert.equal((await get(path)).status, 404);
    });
  }
});
