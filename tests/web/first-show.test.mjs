import { describe, it, before, after } from "node:test";
import assert from "node:assert/strict";
import { startSuite, withPage, settle } from "./harness.mjs";
import { ok } from "./bridge.mjs";
import { snapshot } from "./fixtures.mjs";

let suite;
before(async () => {
  suite = await startSuite();
});
after(() => suite?.close());

// A document that starts hidden, as the hub's windows do, until the test shows it.
function startHidden() {
  window.__hidden = true;
  Object.defineProperty(document, "hidden", { configurable: true, get: () => window.__hidden });
  Object.defineProperty(document, "visibilityState", {
    configurable: true,
    get: () => (window.__hidden ? "hidden" : "visible"),
  });
}

async function show(page) {
  await page.evaluate(() => {
    window.__hidden = false;
    document.dispatchEvent(new Event("visibilitychange"));
  });
  await settle(page);
}

// Every SVG drawing and image source of the page, in document order.
const drawings = (page) => page.evaluate(() => ({
  svg: [...document.querySelectorAll("svg")].map((svg) => svg.outerHTML),
  images: [...document.images].map((image) => image.getAttribute("src")),
}));

const PAGES = [
  // Rows with logos and glyphs, the guide left closed.
  { page: "setup", bridge: { responses: { setup_snapshot: [ok(snapshot())] } },
    storage: { "corvane.setup-guide-seen.v1": "1" } },
  // "Running" redraws both action glyphs over the markup's first ones.
  { page: "tray-menu",
    bridge: { responses: { companion_status_command: [ok({ state: "running", version: "4.1.1" })], autostart_enabled: [ok(true)] } } },
  { page: "toast", bridge: { responses: { toast_payload: [ok({ title: "Download started", body: "Preparing" })] } } },
];

describe("pages loaded hidden", () => {
  for (const options of PAGES) {
    it(`${options.page}: holds no SVG until first shown, then draws what a page shown from the start draws`, async () => {
      let expected;
      await withPage(suite, options, async (shown) => {
        expected = await drawings(shown.page);
      });
      assert.ok(expected.svg.length > 0, "the page draws SVG when shown");

      await withPage(suite, { ...options, goto: false }, async (hidden) => {
        await hidden.page.addInitScript(startHidden);
        await hidden.load();
        const before = await drawings(hidden.page);
        assert.deepEqual(before.svg, [], "no SVG element while hidden");
        assert.ok(before.images.every((source) => source === null), "no logo loaded while hidden");
        assert.equal(before.images.length, expected.images.length);
        await show(hidden.page);
        assert.deepEqual(await drawings(hidden.page), expected);
      });
    });
  }
});
