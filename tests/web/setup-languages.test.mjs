// The setup window and its guide in every catalogue language and the pseudo-language: nothing cut
// or outside the fixed 500 × 716 window, every text from the catalogue, Arabic mirrored.
import { describe, it, before, after } from "node:test";
import assert from "node:assert/strict";
import { startSuite, withPage, screenshot } from "./harness.mjs";
import { ok } from "./bridge.mjs";
import { snapshot, CATALOGUE, LINUX_CATALOGUE, EXTENSION_PATH } from "./fixtures.mjs";
import { LANGUAGES, PSEUDO, PSEUDO_OPEN, PSEUDO_CLOSE } from "./texts.mjs";

const SEEN = { "corvane.setup-guide-seen.v1": "1" };

let suite;
before(async () => {
  suite = await startSuite();
});
after(() => suite?.close());

// What the native side hands over as data and the page shows as it comes: the fixture's browser
// names and addresses, its path and versions.
const NATIVE = [
  ...new Set([
    ...LINUX_CATALOGUE.flatMap((browser) => [browser.name, browser.extensionsUrl]),
    "Chrome", "Edge", EXTENSION_PATH, "…\\Corvane Stable\\extension", "4.1.0", "4.1.2", "4.1.1",
  ]),
].sort((a, b) => b.length - a.length);

/**
 * Every way a text of the page is cut or lies outside the window, as lines naming the text:
 * a text box past an ancestor that clips it (a scrolling ancestor may hold it below its fold,
 * never beside it), a text ended by an ellipsis (except native data), a box outside the window,
 * and a drawing's label outside the box drawn around it.
 */
function layoutFaults(native) {
  const faults = [];
  const name = (element) => element.id ? "#" + element.id : element.tagName.toLowerCase() + "." + [...element.classList].join(".");
  const width = window.innerWidth;
  const height = window.innerHeight;
  const shown = (element) => element.getClientRects().length > 0 && getComputedStyle(element).visibility !== "hidden";
  const closedDrawer = (element) => element.closest("[inert], [aria-hidden='true'], [hidden], script, .copy-buffer");
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (let text = walker.nextNode(); text; text = walker.nextNode()) {
    const element = text.parentElement;
    if (text.data.trim() === "" || closedDrawer(element) || !shown(element) || element.closest("svg")) continue;
    const label = `${name(element)} "${text.data.trim().slice(0, 40)}"`;
    const range = document.createRange();
    range.selectNodeContents(text);
    const boxes = [...range.getClientRects()].filter((box) => box.width > 0);
    for (let clip = element; clip; clip = clip.parentElement) {
      const style = getComputedStyle(clip);
      const scrolls = /auto|scroll/.test(style.overflowY);
      // The chips scroll sideways: there a browser's name may sit past the edge.
      const scrollsSideways = /auto|scroll/.test(style.overflowX);
      if (style.overflowX === "visible" && style.overflowY === "visible") continue;
      const frame = clip.getBoundingClientRect();
      for (const box of boxes) {
        // A line's glyph box is taller than a tight line height: a quarter of it may stand out.
        const slack = box.height / 4;
        if (!scrollsSideways && (box.left < frame.left - 0.5 || box.right > frame.right + 0.5)) {
          faults.push(`${label}: beside ${name(clip)}'s edge`);
        } else if (!scrolls && (box.top < frame.top - slack || box.bottom > frame.bottom + slack)) {
          faults.push(`${label}: cut by ${name(clip)}`);
        }
      }
      if (scrolls) break;
    }
    if (!element.closest(".main, .guide-panel")) {
      for (const box of boxes) {
        if (box.left < 0 || box.top < 0 || box.right > width || box.bottom > height) faults.push(`${label}: outside the window`);
      }
    }
    const style = getComputedStyle(element);
    if (style.textOverflow === "ellipsis" && element.scrollWidth > element.clientWidth && !native.includes(text.data)) {
      faults.push(`${label}: ends in an ellipsis`);
    }
    if (style.webkitLineClamp !== "none" && element.scrollHeight > element.clientHeight + 1) faults.push(`${label}: more lines than it may take`);
  }
  // The guide's panel shows each screen whole, without scrolling.
  const panel = document.querySelector(".guide-panel");
  if (shown(panel) && panel.scrollHeight > panel.clientHeight + 1) faults.push(`the guide's panel scrolls (${panel.scrollHeight} > ${panel.clientHeight})`);
  // A drawing's label inside the box around it, and every label inside the drawing.
  for (const svg of document.querySelectorAll("#guideArt svg")) {
    const boxes = [...svg.querySelectorAll(":scope > rect")].map((rect) => rect.getBBox()).filter((box) => box.width < 410);
    for (const label of svg.querySelectorAll("text")) {
      if (label.closest("[clip-path]")) continue;
      const box = label.getBBox();
      const line = `drawing "${label.textContent}"`;
      if (box.x < 1 || box.x + box.width > 419 || box.y < 1 || box.y + box.height > 189) faults.push(`${line}: outside the drawing`);
      const middle = { x: box.x + box.width / 2, y: box.y + box.height / 2 };
      const around = boxes
        .filter((frame) => middle.x > frame.x && middle.x < frame.x + frame.width && middle.y > frame.y && middle.y < frame.y + frame.height)
        .sort((a, b) => a.width * a.height - b.width * b.height)[0];
      if (around && (box.x < around.x || box.x + box.width > around.x + around.width)) faults.push(`${line}: past its box`);
    }
  }
  return faults;
}

/**
 * In the pseudo-language, every visible text, accessible name and tooltip that came from no
 * catalogue text (outside the ⟦ ⟧ marks), other than native data, numbers and punctuation.
 */
function unmarkedTexts([native, open, close]) {
  const found = [];
  // Innermost first: a catalogue text may hold another (a button's name in a sentence).
  const marked = new RegExp(`${open}[^${open}${close}]*${close}`, "g");
  const rest = (value) => {
    let left = value;
    for (let before = null; before !== left;) {
      before = left;
      left = left.replace(marked, "");
    }
    for (const data of native) left = left.split(data).join("");
    return left.replace(/[\s\p{P}\p{S}\p{N}]/gu, "");
  };
  const blockOf = (element) => {
    let block = element;
    while (block.parentElement && getComputedStyle(block).display === "inline") block = block.parentElement;
    return block;
  };
  const blocks = new Set();
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (let text = walker.nextNode(); text; text = walker.nextNode()) {
    const element = text.parentElement;
    if (text.data.trim() === "" || element.closest("script, style, [hidden], .copy-buffer") || element.getClientRects().length === 0) continue;
    if (element.closest("svg")) {
      if (!element.matches("[data-art='logo']") && rest(element.textContent) !== "") found.push("drawing: " + element.textContent);
      continue;
    }
    blocks.add(blockOf(element));
  }
  for (const block of blocks) if (rest(block.textContent) !== "") found.push("text: " + block.textContent.trim());
  for (const element of document.querySelectorAll("[aria-label], [title]")) {
    if (element.closest("[hidden]")) continue;
    for (const attribute of ["aria-label", "title"]) {
      const value = element.getAttribute(attribute);
      if (value && rest(value) !== "") found.push(`${attribute}: ${value}`);
    }
  }
  if (rest(document.title) !== "") found.push("title: " + document.title);
  return found;
}

async function check(setup, lang, scene) {
  const faults = await setup.page.evaluate(layoutFaults, NATIVE);
  assert.deepEqual(faults, [], `${lang}, ${scene}: cut or outside`);
  if (lang === PSEUDO) assert.deepEqual(await setup.page.evaluate(unmarkedTexts, [NATIVE, PSEUDO_OPEN, PSEUDO_CLOSE]), [], `${scene}: texts from no catalogue`);
}

// Row boxes of the parts that swap sides in a right-to-left page, as "a before b" in reading order.
const mirroredOrder = (page, pairs, rtl) => page.evaluate(([list, reversed]) => list.map(([a, b]) => {
  const first = document.querySelector(a).getBoundingClientRect();
  const second = document.querySelector(b).getBoundingClientRect();
  return (reversed ? first.left > second.right - 1 : first.right < second.left + 1) ? "ok" : `${a} not before ${b}`;
}), [pairs, rtl]);

const STALE = { extensionConnected: true, extensionVersion: "4.1.0", companionVersion: "4.1.2" };
const ALL_LANGUAGES = [...LANGUAGES, PSEUDO];

describe("setup window in every language", () => {
  for (const lang of ALL_LANGUAGES) {
    it(`${lang}: the page with its longest texts shown, on both desktops`, async () => {
      for (const platform of ["windows", "linux"]) {
        const catalogue = platform === "linux" ? LINUX_CATALOGUE : CATALOGUE;
        const model = snapshot({ installed: catalogue.map((browser) => browser.id), catalogue, ...STALE });
        const bridge = { responses: { setup_snapshot: [ok(model)] }, platform };
        await withPage(suite, { page: "setup", bridge, storage: SEEN, lang, shots: platform === "windows", reducedMotion: true }, async (setup) => {
          assert.equal(await setup.page.evaluate(() => document.documentElement.lang), lang === PSEUDO ? "en-XA" : lang);
          await setup.page.click('[data-id="edge"] .browser-head');
          await setup.page.click('[data-id="chrome"] .browser-head');
          await setup.tick(300);
          await check(setup, lang, `${platform} rows`);
          // The caveat names the rows' button as the rows show it, wherever the language puts it.
          assert.equal(await setup.text(".caveat strong:not([dir])"), await setup.text('[data-id="brave"] .browser-action-text'));
          if (platform === "windows") await screenshot(setup.page, `setup-lang-${lang}`);
        });
        // No browser, no extension files, and each of the companion's lines.
        for (const companionState of ["stopped", "error", "starting"]) {
          const model = snapshot({ installed: [], catalogue, companionState, extensionPath: "" });
          const empty = { responses: { setup_snapshot: [ok(model)] }, platform };
          await withPage(suite, { page: "setup", bridge: empty, storage: SEEN, lang, reducedMotion: true }, async (setup) => {
            await setup.page.click("#copyDiagnostics");
            await check(setup, lang, `${platform} no browser, companion ${companionState}`);
          });
        }
      }
    });

    it(`${lang}: the guide's three screens`, async () => {
      for (const platform of ["windows", "linux"]) {
        const catalogue = platform === "linux" ? LINUX_CATALOGUE : CATALOGUE;
        const bridge = { responses: { setup_snapshot: [ok(snapshot({ catalogue, installed: catalogue.map((b) => b.id) }))] }, platform };
        await withPage(suite, { page: "setup", bridge, lang, shots: platform === "windows", reducedMotion: true }, async (setup) => {
          await setup.tick(500);
          assert.equal(await setup.hidden("#guide"), false);
          for (let step = 0; step < 3; step += 1) {
            // The first screen with its note shown too: the address copied.
            if (step === 0) await setup.page.click("#guideActions button");
            await check(setup, lang, `${platform} guide screen ${step + 1}`);
            if (platform === "windows") await screenshot(setup.page, `setup-guide-lang-${lang}-${step + 1}`);
            await setup.page.click("#guideNext");
          }
        });
      }
    });
  }
});

describe("setup window right to left", () => {
  it("mirrors the bar, the rows, the guide's steps, its buttons and its drawings in Arabic", async () => {
    const bridge = { responses: { setup_snapshot: [ok(snapshot({ installed: ["chrome", "brave", "edge"] }))] } };
    for (const [lang, rtl] of [["en", false], ["ar", true]]) {
      await withPage(suite, { page: "setup", bridge, lang, reducedMotion: true }, async (setup) => {
        assert.equal(await setup.page.evaluate(() => document.documentElement.dir), rtl ? "rtl" : "ltr");
        assert.deepEqual(await mirroredOrder(setup.page, [
          [".brand", "#closeButton"],
          ['[data-id="chrome"] .browser-logo', '[data-id="chrome"] .browser-text'],
          ['[data-id="chrome"] .browser-text', '[data-id="chrome"] .browser-action'],
          ["#copyDiagnostics", "#doneButton"],
        ], rtl), ["ok", "ok", "ok", "ok"]);
        // Paths and addresses read left to right inside the mirrored page.
        assert.deepEqual(await setup.page.evaluate(() => [
          getComputedStyle(document.getElementById("extensionPath")).direction,
          getComputedStyle(document.querySelector("#steps-chrome .step-url")).direction,
        ]), ["ltr", "ltr"]);

        await setup.page.click("#guideButton");
        await setup.tick(60);
        await setup.page.click("#guideNext");
        assert.deepEqual(await mirroredOrder(setup.page, [
          [".guide-heading", "#guideClose"],
          ['#guideBrowsers [data-id="chrome"]', '#guideBrowsers [data-id="brave"]'],
          ["#guideCount", "#guideDots"],
          ["#guideSkip", "#guidePrev"],
          ["#guidePrev", "#guideNext"],
        ], rtl), ["ok", "ok", "ok", "ok", "ok"]);
        // The drawing's switch sits at the page's far edge: the right in English, the left in Arabic.
        const switchSide = await setup.page.evaluate(() => {
          const svg = document.querySelector("#guideArt svg");
          const target = svg.querySelector(".art-target").getBBox();
          const knob = svg.querySelector("circle.art-on-text").getBBox();
          const track = svg.querySelector("rect.art-on").getBBox();
          return { target: target.x + target.width / 2 > 210 ? "right" : "left", knob: knob.x > track.x + track.width / 2 - 3 ? "right" : "left" };
        });
        assert.deepEqual(switchSide, rtl ? { target: "left", knob: "left" } : { target: "right", knob: "right" });
      });
    }
  });
});
