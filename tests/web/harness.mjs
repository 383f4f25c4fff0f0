// Shared set-up of the page tests: one headless Chromium and one static server
// per test file, a fresh context per test, the bridge double, error capture,
// axe audits and screenshots.
import assert from "node:assert/strict";
import { mkdir, access } from "node:fs/promises";
import path from "node:path";
import { setTimeout as delay } from "node:timers/promises";
import { chromium } from "playwright-core";
import { installBridge } from "./bridge.mjs";
import { textsFor } from "./texts.mjs";
import { startServer, MODULES_DIR } from "./server.mjs";

const CHROMIUM = "/usr/bin/chromium";
const CHROMIUM_ARGS = [
  "--no-sandbox",
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
];

export const WINDOWS = {
  "setup": { width: 500, height: 716 },
  "tray-menu": { width: 292, height: 260 },
  "toast": { width: 340, height: 84 },
};

const SCREENSHOT_DIR = path.resolve(process.env.SCREENSHOT_DIR || "build/screenshots/pages");
const AXE = path.join(MODULES_DIR, "axe-core", "axe.min.js");

// Debian installs the browser while the machine is being prepared; wait for
// it rather than fail a run that started early.
async function waitForChromium() {
  for (let tries = 0; ; tries += 1) {
    try {
      await access(CHROMIUM);
      return;
    } catch {
      if (tries >= 20) throw new Error(CHROMIUM + " is not installed");
      await delay(30_000);
    }
  }
}

export async function startSuite() {
  await waitForChromium();
  const [browser, server] = await Promise.all([
    chromium.launch({ executablePath: CHROMIUM, headless: true, args: CHROMIUM_ARGS }),
    startServer(),
  ]);
  return {
    browser,
    server,
    close: async () => {
      await browser.close();
      await server.close();
    },
  };
}

/**
 * Opens one page in a fresh context and runs fn with a handle on it. The test
 * fails when the page logged a console error or threw.
 *
 * options: page name, bridge config (null for no bridge: no hub.invoke or
 * hub.listen), lang (the catalogue tag whose texts the page gets as
 * hub.texts, "en" unless given; "pseudo" for the pseudo-language; null for
 * no texts, and with no bridge no window.hub at all), shots (the test
 * takes screenshots), reducedMotion, forcedColors ("dark" or "light": a
 * contrast theme of that scheme),
 * storage (local storage entries set before load), goto (false to open later
 * with handle.load()). Page time is fake and paused; tick() moves it.
 */
export async function withPage(suite, options, fn) {
  const size = WINDOWS[options.page];
  const context = await suite.browser.newContext({
    viewport: size,
    // Screenshots are taken at twice the density, so they show what a
    // high-density display shows; other tests skip the extra raster work.
    deviceScaleFactor: options.shots ? 2 : 1,
    reducedMotion: options.reducedMotion ? "reduce" : "no-preference",
    // Chromium's emulated palette follows the colour scheme: white on black
    // for dark, black on white for light.
    ...(options.forcedColors ? { forcedColors: "active", colorScheme: options.forcedColors } : {}),
  });
  const page = await context.newPage();
  const errors = [];
  page.on("console", (message) => {
    if (message.type() === "error") errors.push("console: " + message.text());
  });
  page.on("pageerror", (error) => errors.push("page: " + error.message));
  page.on("response", (response) => {
    if (response.status() >= 400) errors.push("response " + response.status() + ": " + response.url());
  });

  const lang = options.lang === undefined ? "en" : options.lang;
  const texts = lang === null ? undefined : textsFor(lang);
  if (options.bridge !== null) await page.addInitScript(installBridge, { ...options.bridge, texts });
  else if (texts) await page.addInitScript(installBridge, { calls: false, texts });
  if (options.storage) {
    await page.addInitScript((entries) => {
      for (const [key, value] of Object.entries(entries)) window.localStorage.setItem(key, value);
    }, options.storage);
  }
  // Installed time flows until paused; pausing a minute later never lands in
  // the past, and no page timer exists before the page loads.
  await page.clock.install({ time: new Date("2025-01-06T10:00:00Z") });
  await page.clock.pauseAt(new Date("2025-01-06T10:01:00Z"));

  const url = `${suite.server.origin}/${options.page}.html`;
  const handle = pageHandle(page, url);
  try {
    if (options.goto !== false) await handle.load();
    await fn(handle);
    assert.deepEqual(errors, [], "the page logged errors");
  } finally {
    await context.close();
  }
}

function pageHandle(page, url) {
  return {
    page,
    async load() {
      await page.goto(url);
      await settle(page);
    },
    /** Every recorded invoke, or only those of one command. */
    calls(name) {
      return page.evaluate((only) => {
        return window.__bridge.calls.filter((call) => !only || call.name === only);
      }, name);
    },
    async count(name) {
      return (await this.calls(name)).length;
    },
    respond(name, outcomes) {
      return page.evaluate(([n, o]) => window.__bridge.respond(n, o), [name, outcomes]);
    },
    async emit(event, payload) {
      await page.evaluate(([e, p]) => window.__bridge.emit(e, p), [event, payload]);
      await settle(page);
    },
    async release(name, outcome) {
      await page.evaluate(([n, o]) => window.__bridge.release(n, o), [name, outcome]);
      await settle(page);
    },
    async tick(ms) {
      await page.clock.runFor(ms);
      await settle(page);
    },
    text(selector) {
      return page.locator(selector).textContent();
    },
    async hidden(selector) {
      return page.locator(selector).evaluate((element) => element.hidden);
    },
  };
}

/** Lets resolved bridge promises and their continuations run. */
export async function settle(page) {
  await page.evaluate(() => new Promise((resolve) => queueMicrotask(resolve)));
}

/**
 * Runs axe on the page and returns its violations as "rule: targets" lines.
 * exclusions name rules to skip on given selectors: [{ rule, selector }].
 */
export async function audit(page, exclusions = []) {
  await page.addScriptTag({ path: AXE });
  // axe waits on timers of its own, so page time flows while it runs and is
  // paused again afterwards.
  await page.clock.resume();
  try {
    return await runAxe(page, exclusions);
  } finally {
    await page.clock.pauseAt(await page.evaluate(() => Date.now() + 100));
  }
}

function runAxe(page, exclusions) {
  return page.evaluate(async (skips) => {
    const result = await window.axe.run(document, { resultTypes: ["violations"] });
    const lines = [];
    for (const violation of result.violations) {
      const nodes = violation.nodes.filter((node) => {
        return !skips.some((skip) => {
          return skip.rule === violation.id && node.target.some((target) => document.querySelector(target)?.matches(skip.selector));
        });
      });
      if (nodes.length) lines.push(violation.id + ": " + nodes.map((node) => node.target.join(" ")).join(", "));
    }
    return lines;
  }, exclusions);
}

export async function screenshot(page, name) {
  await mkdir(SCREENSHOT_DIR, { recursive: true });
  await page.screenshot({ path: path.join(SCREENSHOT_DIR, name + ".png"), omitBackground: true, animations: "disabled" });
}

/**
 * Hides or shows the document as a hidden window does for the page: headless Chromium keeps
 * every page visible, so the document's visibility is replaced and its event sent. Returns the
 * play state of every animation named `name` afterwards.
 */
export function setHiddenAndRead(page, hidden, name) {
  return page.evaluate(([value, animation]) => {
    Object.defineProperty(document, "hidden", { configurable: true, get: () => value });
    Object.defineProperty(document, "visibilityState", { configurable: true, get: () => (value ? "hidden" : "visible") });
    document.dispatchEvent(new Event("visibilitychange"));
    return document.getAnimations().filter((a) => a.animationName === animation).map((a) => a.playState);
  }, [hidden, name]);
}
