import { describe, it, before, after } from "node:test";
import assert from "node:assert/strict";
import { startSuite, withPage, audit, screenshot, setHiddenAndRead } from "./harness.mjs";
import { ok, err, hold } from "./bridge.mjs";
import { snapshot, CATALOGUE, EXTENSION_PATH, LINUX_CATALOGUE } from "./fixtures.mjs";

const FALLBACK = "The hub could not complete that action.";
const SEEN_KEY = "corvane.setup-guide-seen.v1";
// Pages that should not open the guide by themselves.
const SEEN = { [SEEN_KEY]: "1" };

let suite;
before(async () => {
  suite = await startSuite();
});
after(() => suite?.close());

const setupBridge = (model, extra = {}) => ({ responses: { setup_snapshot: [ok(model)], ...extra } });

function readRows(page) {
  return page.evaluate(() => [...document.querySelectorAll("#browserList .browser")].map((row) => {
    const head = row.querySelector(".browser-head");
    const steps = row.querySelector(".browser-steps");
    return {
      id: row.dataset.id,
      i: row.style.getPropertyValue("--i"),
      logo: row.querySelector(".browser-logo").getAttribute("src"),
      name: row.querySelector(".browser-name").textContent,
      meta: row.querySelector(".browser-meta").textContent,
      action: row.querySelector(".browser-action-text").textContent,
      tooltip: head.title,
      expanded: head.getAttribute("aria-expanded"),
      controls: head.getAttribute("aria-controls"),
      stepsId: steps?.id ?? null,
      inert: steps ? steps.hasAttribute("inert") : null,
    };
  }));
}

const openRows = (page) => page.evaluate(() => {
  return [...document.querySelectorAll(".browser.is-open")].map((row) => row.dataset.id);
});

const visibleAlert = (page) => page.evaluate(() => {
  const alert = document.getElementById("alert");
  return alert.hidden ? null : alert.textContent;
});

describe("setup page list", () => {
  const LISTS = [
    { name: "all six browsers", installed: undefined, count: "6 found", ids: ["chrome", "edge", "brave", "vivaldi", "opera", "firefox"],
      indices: ["0", "1", "2", "3", "4", "4"], empty: false, guideLink: true },
    { name: "a manual and a store browser", installed: ["brave", "firefox"], count: "2 found", ids: ["brave", "firefox"],
      indices: ["0", "1"], empty: false, guideLink: true },
    { name: "only store-listed browsers", installed: ["edge", "firefox"], count: "2 found", ids: ["edge", "firefox"],
      indices: ["0", "1"], empty: false, guideLink: false },
    { name: "no browser", installed: [], count: "None found", ids: [], indices: [], empty: true, guideLink: false,
      shot: "setup-no-browsers" },
  ];
  for (const list of LISTS) {
    it(`shows ${list.name}`, async () => {
      await withPage(suite, { page: "setup", bridge: setupBridge(snapshot({ installed: list.installed })), storage: SEEN, shots: Boolean(list.shot) }, async (setup) => {
        const rows = await readRows(setup.page);
        assert.deepEqual(rows.map((row) => row.id), list.ids);
        assert.deepEqual(rows.map((row) => row.i), list.indices);
        assert.equal(await setup.text("#browserCount"), list.count);
        assert.equal(await setup.hidden("#browserEmpty"), !list.empty);
        assert.equal(await setup.hidden("#guideButton"), !list.guideLink);
        assert.equal(await setup.hidden("#browserBlock"), false);
        assert.equal(await setup.hidden("#folderBlock"), false);
        if (list.shot) {
          await screenshot(setup.page, list.shot);
          assert.deepEqual(await audit(setup.page), []);
        }
      });
    });
  }

  it("draws store rows and manual rows with their names, logos and wiring", async () => {
    await withPage(suite, { page: "setup", bridge: setupBridge(snapshot({ installed: ["chrome", "edge", "firefox"] })), storage: SEEN }, async (setup) => {
      assert.deepEqual(await readRows(setup.page), [
        { id: "chrome", i: "0", logo: "logos/chrome.svg", name: "Google Chrome", meta: "Manual install", action: "Set up",
          tooltip: "", expanded: "false", controls: "steps-chrome", stepsId: "steps-chrome", inert: true },
        { id: "edge", i: "1", logo: "logos/edge.svg", name: "Microsoft Edge", meta: "Edge Add-ons store", action: "Open store",
          tooltip: "Open the Corvane listing in Microsoft Edge", expanded: null, controls: null, stepsId: null, inert: null },
        { id: "firefox", i: "2", logo: "logos/firefox.svg", name: "Firefox", meta: "Firefox Add-ons store", action: "Open store",
          tooltip: "Open the Corvane listing in Firefox", expanded: null, controls: null, stepsId: null, inert: null },
      ]);
      const steps = await setup.page.locator("#steps-chrome .step").evaluateAll((items) => items.map((item) => [
        item.querySelector(".step-number").textContent,
        item.querySelector(".step-title").textContent,
        item.querySelector(".step-detail").textContent,
        item.querySelector("button")?.textContent ?? null,
      ]));
      assert.deepEqual(steps, [
        ["1", "Open the extensions page",
          "chrome://extensions/ The hub starts the browser and copies this address: paste it into the address bar.", "Open"],
        ["2", "Turn on Developer mode", "The toggle sits in the top-right corner of the extensions page.", null],
        ["3", "Load the folder", "Choose Load unpacked, then select the extension folder below.", "Show folder"],
      ]);
      assert.equal(await setup.page.locator("#steps-chrome").getAttribute("aria-hidden"), "true");
    });
  });

  // Linux lists Debian's own Chromium, so the texts that name the browsers name it too there.
  const WORDS = [
    { platform: "linux", ids: ["chrome", "chromium", "firefox"],
      lede: "Pick the browser you use. Edge and Firefox open their add-on stores; Chrome, Chromium, Brave, Vivaldi and Opera take three manual steps. The hub starts each browser for you, on its page or with the page's address copied, ready to paste — about 20 seconds, no restart.",
      caveat: "For Chrome, Chromium, Brave, Vivaldi or Opera, choose Set up",
      empty: "No Chrome, Chromium, Edge, Brave, Vivaldi, Opera or Firefox found. Install a browser, then reopen this window from the tray." },
    { platform: "windows", ids: ["chrome", "firefox"],
      lede: "Pick the browser you use. Edge and Firefox open their add-on stores; Chrome, Brave, Vivaldi and Opera take three manual steps. The hub starts each browser for you, on its page or with the page's address copied, ready to paste — about 20 seconds, no restart.",
      caveat: "For Chrome, Brave, Vivaldi or Opera, choose Set up",
      empty: "No Chrome, Edge, Brave, Vivaldi, Opera or Firefox found. Install a browser, then reopen this window from the tray." },
  ];
  for (const words of WORDS) {
    it(`names the ${words.platform} browsers in its texts and rows`, async () => {
      const catalogue = words.platform === "linux" ? LINUX_CATALOGUE : undefined;
      const model = snapshot({ installed: ["chrome", "chromium", "firefox"], catalogue });
      const bridge = { ...setupBridge(model), platform: words.platform };
      await withPage(suite, { page: "setup", bridge, storage: SEEN }, async (setup) => {
        assert.equal(await setup.text(".lede"), words.lede);
        assert.ok((await setup.text(".caveat")).includes(words.caveat), await setup.text(".caveat"));
        assert.equal(await setup.text("#browserEmpty"), words.empty);
        const rows = await readRows(setup.page);
        assert.deepEqual(rows.map((row) => row.id), words.ids);
        if (words.platform === "linux") {
          const chromium = rows[1];
          assert.deepEqual([chromium.logo, chromium.name, chromium.meta, chromium.action], ["logos/chromium.svg", "Chromium", "Manual install", "Set up"]);
          assert.equal(await setup.text("#steps-chromium .step-url"), "chrome://extensions/");
          const logoLoaded = await setup.page.locator('[data-id="chromium"] .browser-logo').evaluate((logo) => logo.complete && logo.naturalWidth > 0);
          assert.ok(logoLoaded, "the Chromium logo is served");
        }
      });
    });
  }

  it("copes with unknown ids, odd entries and markup in names", async () => {
    const model = snapshot({ installed: ["chrome"] });
    model.browsers.push(
      { id: "arc", name: "Arc <b>Beta</b>", installed: true, storeReady: true, extensionsUrl: "arc://extensions" },
      { id: "nova", installed: true, storeReady: false, extensionsUrl: 5 },
      { id: "long", name: "A browser with a name far too long for one line of the row", installed: true, storeReady: true },
      { id: "chrome", name: "Duplicate", installed: true, storeReady: false },
      { name: "No id", installed: true },
      "chrome",
      null,
    );
    model.companion = { state: 9 };
    model.extensionPath = ["C:\\x"];
    await withPage(suite, { page: "setup", bridge: setupBridge(model), storage: SEEN }, async (setup) => {
      const rows = await readRows(setup.page);
      assert.deepEqual(rows.map((row) => [row.id, row.logo, row.name, row.meta]), [
        ["chrome", "logos/chrome.svg", "Google Chrome", "Manual install"],
        ["arc", "", "Arc <b>Beta</b>", "Add-on store"],
        ["nova", "", "nova", "Manual install"],
        ["long", "", "A browser with a name far too long for one line of the row", "Add-on store"],
      ]);
      assert.equal(await setup.text("#browserCount"), "4 found");
      const cut = await setup.page.locator('[data-id="long"] .browser-name').evaluate((name) => {
        return name.scrollWidth > name.clientWidth && getComputedStyle(name).textOverflow === "ellipsis";
      });
      assert.ok(cut, "a long name ends in an ellipsis");
      assert.equal(await setup.page.locator("#browserList b").count(), 0);
      assert.equal(await setup.text("#steps-nova .step-url"), "");
      assert.equal(await setup.text("#extensionPath"), "The extension files are missing.");
      assert.equal(await setup.text("#companionText"), "Companion off — start it from the tray");
    });
  });

  it("keeps one manual row open at a time and opens its extensions page", async () => {
    await withPage(suite, { page: "setup", bridge: setupBridge(snapshot()), storage: SEEN, shots: true }, async (setup) => {
      const opened = async () => (await setup.calls("open_browser_extensions")).map((call) => call.args.id);

      await setup.page.click('[data-id="brave"] .browser-head');
      assert.deepEqual(await openRows(setup.page), ["brave"]);
      await setup.page.click('[data-id="chrome"] .browser-head');
      assert.deepEqual(await openRows(setup.page), ["chrome"]);
      assert.deepEqual(await opened(), ["brave", "chrome"]);

      const chrome = (await readRows(setup.page))[0];
      assert.deepEqual([chrome.action, chrome.expanded, chrome.inert], ["Hide", "true", false]);
      assert.equal(await setup.page.locator("#steps-chrome").getAttribute("aria-hidden"), "false");
      const brave = (await readRows(setup.page))[2];
      assert.deepEqual([brave.action, brave.expanded, brave.inert], ["Set up", "false", true]);

      // Step buttons act without closing their row.
      await setup.page.click("#steps-chrome .step:nth-child(1) button");
      await setup.page.click("#steps-chrome .step:nth-child(3) button");
      assert.deepEqual(await opened(), ["brave", "chrome", "chrome"]);
      assert.equal(await setup.count("open_extension_folder"), 1);
      assert.deepEqual(await openRows(setup.page), ["chrome"]);

      await setup.page.mouse.move(0, 0);
      await screenshot(setup.page, "setup-open-row");
      assert.deepEqual(await audit(setup.page), []);

      // Closing only closes.
      await setup.page.click('[data-id="chrome"] .browser-head');
      assert.deepEqual(await openRows(setup.page), []);
      assert.deepEqual(await opened(), ["brave", "chrome", "chrome"]);
      assert.equal((await readRows(setup.page))[0].inert, true);
    });
  });

  it("scrolls an opened row into view 240 ms after opening it", async () => {
    const options = { page: "setup", bridge: setupBridge(snapshot()), storage: SEEN, reducedMotion: true };
    await withPage(suite, options, async (setup) => {
      const scrollTop = () => setup.page.locator(".main").evaluate((main) => main.scrollTop);
      await setup.page.locator('[data-id="opera"] .browser-head').evaluate((head) => head.click());
      await setup.tick(239);
      assert.equal(await scrollTop(), 0);
      await setup.tick(1);
      const shown = await setup.page.locator('[data-id="opera"]').evaluate((row) => {
        const main = document.querySelector(".main").getBoundingClientRect();
        const box = row.getBoundingClientRect();
        return box.top >= main.top - 1 && box.bottom <= main.bottom + 1;
      });
      assert.ok((await scrollTop()) > 0 && shown);
    });
  });

  it("confirms a store listing in the alert, which hides itself after 9000 ms", async () => {
    await withPage(suite, { page: "setup", bridge: setupBridge(snapshot()), storage: SEEN }, async (setup) => {
      await setup.page.click('[data-id="edge"] .browser-head');
      assert.deepEqual(await setup.calls("open_store_listing"), [{ name: "open_store_listing", args: { id: "edge" } }]);
      assert.equal(await visibleAlert(setup.page), "Opening the Corvane listing in Microsoft Edge.");
      await setup.tick(8999);
      assert.equal(await visibleAlert(setup.page), "Opening the Corvane listing in Microsoft Edge.");
      await setup.tick(1);
      assert.equal(await visibleAlert(setup.page), null);

      // A newer message restarts the 9000 ms.
      await setup.page.click('[data-id="firefox"] .browser-head');
      await setup.tick(5000);
      await setup.page.click('[data-id="edge"] .browser-head');
      await setup.tick(5000);
      assert.equal(await visibleAlert(setup.page), "Opening the Corvane listing in Microsoft Edge.");
    });
  });

  it("shows failures of the page's commands in the alert", async () => {
    const cases = [
      ["#openFolder", "open_extension_folder", "Could not open the extension folder: Access is denied. (os error 5)",
        "Could not open the extension folder: Access is denied. (os error 5)"],
      ["#openFolder", "open_extension_folder", { message: "The extension files are missing. Reinstall the hub." },
        "The extension files are missing. Reinstall the hub."],
      ["#openFolder", "open_extension_folder", undefined, FALLBACK],
      ["#openFolder", "open_extension_folder", "", FALLBACK],
      ["#openFolder", "open_extension_folder", { code: 5 }, FALLBACK],
      ['[data-id="firefox"] .browser-head', "open_store_listing", "Firefox was not found on this PC.", "Firefox was not found on this PC."],
      ['[data-id="vivaldi"] .browser-head', "open_browser_extensions", "<b>Could not open</b> Vivaldi", "<b>Could not open</b> Vivaldi"],
    ];
    await withPage(suite, { page: "setup", bridge: setupBridge(snapshot()), storage: SEEN }, async (setup) => {
      for (const [selector, command, error, shown] of cases) {
        await setup.respond(command, [err(error)]);
        await setup.page.click(selector);
        assert.equal(await visibleAlert(setup.page), shown, `${command} ${JSON.stringify(error)}`);
      }
      assert.equal(await setup.page.locator("#alert b").count(), 0);
    });
  });
});

describe("setup page status lines", () => {
  const RUNNING = "Corvane is running in your browser";
  const STALE = "An older copy (v4.0.2) is still loaded. Remove it from the browser's extensions page, then install the current build from your add-on store or load the folder above — this build is v4.1.1.";
  const LINES = [
    { name: "not connected", model: { extensionConnected: false, extensionVersion: "4.1.1" }, line: null },
    { name: "connected with the current version", model: { extensionConnected: true, extensionVersion: "4.1.1" }, line: RUNNING + " · v4.1.1", stale: false },
    { name: "connected with an older version", model: { extensionConnected: true, extensionVersion: "4.0.2" }, line: STALE, stale: true, shot: "setup-stale-extension" },
    { name: "connected without a version", model: { extensionConnected: true, extensionVersion: null, companionVersion: "4.1.1" }, line: RUNNING, stale: false },
    { name: "connected while the companion reports no version", model: { extensionConnected: true, extensionVersion: "4.0.2", companionVersion: null }, line: RUNNING + " · v4.0.2", stale: false },
    { name: "connected as a string", model: { extensionConnected: "true", extensionVersion: "4.0.2" }, line: null },
  ];
  for (const line of LINES) {
    it(`describes the extension when ${line.name}`, async () => {
      await withPage(suite, { page: "setup", bridge: setupBridge(snapshot(line.model)), storage: SEEN, shots: Boolean(line.shot) }, async (setup) => {
        const shown = await setup.page.evaluate(() => {
          const state = document.getElementById("extensionState");
          return state.hidden ? null : [state.textContent.trim(), state.classList.contains("is-stale")];
        });
        assert.deepEqual(shown, line.line === null ? null : [line.line, line.stale]);
        if (line.shot) {
          await setup.page.locator("#extensionState").scrollIntoViewIfNeeded();
          await screenshot(setup.page, line.shot);
          assert.deepEqual(await audit(setup.page), []);
        }
      });
    });
  }

  it("shortens paths to at most 34 characters without cutting a folder name", async () => {
    const cases = [
      ["", ""],
      ["C:\\Corvane\\extension", "C:\\Corvane\\extension"],
      ["C:\\Program Files\\Corvane\\extension", "C:\\Program Files\\Corvane\\extension"],
      // The tail's first folder may be cut, so everything before its first
      // backslash goes.
      ["D:\\Program Files\\Corvane\\extension1", "…\\Corvane\\extension1"],
      [EXTENSION_PATH, "…\\Corvane Stable\\extension"],
      ["C:\\" + "a".repeat(40), "…\\" + "a".repeat(32)],
      ["C:\\" + "😀".repeat(40), "…\\" + "😀".repeat(32)],
      // A path with only slashes is cut at its own separator.
      ["/home/ada/.local/share/corvane/extension", "…/.local/share/corvane/extension"],
      ["/" + "b".repeat(40), "…/" + "b".repeat(32)],
    ];
    await withPage(suite, { page: "setup", bridge: setupBridge(snapshot()), storage: SEEN }, async (setup) => {
      const results = await setup.page.evaluate(async (paths) => {
        const { shortPath } = await import("./setup.js");
        return paths.map((path) => shortPath(path));
      }, cases.map(([path]) => path));
      assert.equal(cases[2][0].length, 34);
      assert.equal(cases[3][0].length, 35);
      assert.deepEqual(results, cases.map(([, short]) => short));
      for (const short of results) assert.ok([...short].length <= 34, short);
    });
  });

  const PATHS = [
    ["a long path", EXTENSION_PATH, "…\\Corvane Stable\\extension", EXTENSION_PATH],
    ["no path", "", "The extension files are missing.", ""],
  ];
  for (const [name, path, shown, tooltip] of PATHS) {
    it(`shows ${name} in the folder row with the full path as its tooltip`, async () => {
      await withPage(suite, { page: "setup", bridge: setupBridge(snapshot({ extensionPath: path })), storage: SEEN }, async (setup) => {
        assert.equal(await setup.text("#extensionPath"), shown);
        assert.equal(await setup.page.locator("#extensionPath").getAttribute("title"), tooltip);
      });
    });
  }

  const COMPANIONS = [
    ["running", "is-ready", "Companion ready"],
    ["external", "is-ready", "Companion ready"],
    ["starting", "is-starting", "Companion starting…"],
    ["error", "is-off", "Companion needs attention"],
    ["stopped", "is-off", "Companion off — start it from the tray"],
    ["toString", "is-off", "Companion off — start it from the tray"],
  ];
  for (const [state, className, text] of COMPANIONS) {
    it(`shows a ${state} companion in the footer`, async () => {
      await withPage(suite, { page: "setup", bridge: setupBridge(snapshot({ companionState: state, extensionConnected: true })), storage: SEEN }, async (setup) => {
        assert.equal(await setup.page.locator("#companion").getAttribute("class"), "companion " + className);
        assert.equal(await setup.text("#companionText"), text);
      });
    });
  }
});

describe("setup page preferences", () => {
  it("drops every animation and transition under reduced motion", async () => {
    const starting = snapshot({ companionState: "starting" });
    await withPage(suite, { page: "setup", bridge: setupBridge(starting), storage: SEEN, reducedMotion: true }, async (setup) => {
      await setup.page.click('[data-id="chrome"] .browser-head');
      await setup.page.click("#guideButton");
      assert.deepEqual(await setup.page.evaluate(() => document.getAnimations().map((a) => a.animationName ?? a.transitionProperty)), []);
    });
  });

  it("pauses the breathing dot while the document is hidden and resumes it when shown", async () => {
    const starting = snapshot({ companionState: "starting", extensionConnected: true });
    await withPage(suite, { page: "setup", bridge: setupBridge(starting), storage: SEEN }, async (setup) => {
      assert.equal(await setup.text("#companionText"), "Companion starting…");
      assert.deepEqual(await setHiddenAndRead(setup.page, true, "breathe"), ["paused"]);
      assert.deepEqual(await setHiddenAndRead(setup.page, false, "breathe"), ["running"]);
    });
  });

  it("follows the more-contrast and reduced-transparency preferences", async () => {
    await withPage(suite, { page: "setup", bridge: setupBridge(snapshot()), storage: SEEN }, async (setup) => {
      const look = () => setup.page.evaluate(() => {
        const root = getComputedStyle(document.documentElement);
        return {
          tokens: ["--line", "--line-soft", "--text-muted", "--text-dim"].map((name) => root.getPropertyValue(name).trim()),
          foot: getComputedStyle(document.querySelector(".foot")).backgroundColor,
        };
      });
      const plain = await look();
      assert.equal(plain.foot, "rgb(6, 16, 12)");

      const cdp = await setup.page.context().newCDPSession(setup.page);
      await cdp.send("Emulation.setEmulatedMedia", {
        features: [
          { name: "prefers-contrast", value: "more" },
          { name: "prefers-reduced-transparency", value: "reduce" },
        ],
      });
      assert.deepEqual(await look(), {
        tokens: ["rgba(255, 255, 255, 0.24)", "rgba(255, 255, 255, 0.16)", "#c9cbd5", "#a3a6b4"],
        foot: "rgb(5, 12, 10)",
      });
    });
  });
});

describe("setup page polls", () => {
  it("polls the extension every 2500 ms, through failures, until it connects", async () => {
    const bridge = setupBridge(snapshot(), {});
    await withPage(suite, { page: "setup", bridge, storage: SEEN }, async (setup) => {
      const polls = () => setup.count("setup_snapshot");
      assert.equal(await polls(), 1);
      await setup.tick(2499);
      assert.equal(await polls(), 1);
      await setup.respond("setup_snapshot", [err("busy")]);
      await setup.tick(1);
      assert.equal(await polls(), 2);

      const connected = snapshot({ extensionConnected: true, extensionVersion: "4.1.1", companionState: "stopped" });
      await setup.respond("setup_snapshot", [ok(connected)]);
      await setup.tick(2500);
      assert.equal(await polls(), 3);
      assert.equal(await setup.text("#extensionStateText"), "Corvane is running in your browser · v4.1.1");
      // The companion is not followed outside its start: the footer stays.
      assert.equal((await readRows(setup.page)).length, 6);
      assert.equal(await setup.text("#companionText"), "Companion ready");

      await setup.tick(20_000);
      assert.equal(await polls(), 3);
    });
  });

  it("repaints the browser block when a poll brings other installed browsers, keeping the open row open", async () => {
    const bridge = setupBridge(snapshot({ installed: [] }), {});
    await withPage(suite, { page: "setup", bridge, storage: SEEN }, async (setup) => {
      const block = async () => ({
        ids: (await readRows(setup.page)).map((row) => row.id),
        count: await setup.text("#browserCount"),
        empty: !(await setup.hidden("#browserEmpty")),
        guideLink: !(await setup.hidden("#guideButton")),
        open: await openRows(setup.page),
      });
      assert.deepEqual(await block(), { ids: [], count: "None found", empty: true, guideLink: false, open: [] });

      // Installed between two polls; the same answer again changes nothing.
      const stages = [
        { installed: ["firefox"], look: { ids: ["firefox"], count: "1 found", empty: false, guideLink: false, open: [] } },
        { installed: ["chrome", "firefox"], look: { ids: ["chrome", "firefox"], count: "2 found", empty: false, guideLink: true, open: [] } },
      ];
      for (const stage of stages) {
        await setup.respond("setup_snapshot", [ok(snapshot({ installed: stage.installed }))]);
        await setup.tick(2500);
        assert.deepEqual(await block(), stage.look, stage.installed.join());
      }

      await setup.page.click('.browser[data-id="chrome"] .browser-head');
      assert.deepEqual(await openRows(setup.page), ["chrome"]);
      await setup.respond("setup_snapshot", [ok(snapshot({ installed: ["chrome", "brave", "firefox"] }))]);
      await setup.tick(2500);
      assert.deepEqual(await block(), { ids: ["chrome", "brave", "firefox"], count: "3 found", empty: false, guideLink: true, open: ["chrome"] });
      const chrome = (await readRows(setup.page))[0];
      assert.equal(chrome.action, "Hide");
      assert.equal(chrome.expanded, "true");
      assert.equal(chrome.inert, false);
      // The open row keeps its state without starting the browser again.
      assert.equal(await setup.count("open_browser_extensions"), 1);

      // A browser that goes away takes its open row with it.
      await setup.respond("setup_snapshot", [ok(snapshot({ installed: ["brave", "firefox"] }))]);
      await setup.tick(2500);
      assert.deepEqual(await block(), { ids: ["brave", "firefox"], count: "2 found", empty: false, guideLink: true, open: [] });
      await setup.page.click('.browser[data-id="brave"] .browser-head');
      assert.deepEqual(await openRows(setup.page), ["brave"]);
    });
  });

  it("asks for a fresh snapshot at once when the window is opened", async () => {
    const bridge = setupBridge(snapshot({ installed: [], companionState: "stopped" }), {});
    await withPage(suite, { page: "setup", bridge, storage: SEEN }, async (setup) => {
      assert.equal(await setup.count("setup_snapshot"), 1);
      await setup.tick(1000);
      const fresh = snapshot({ installed: ["firefox"], extensionConnected: true, extensionVersion: "4.1.1" });
      await setup.respond("setup_snapshot", [ok(fresh)]);
      await setup.emit("setup-opened", true);
      assert.equal(await setup.count("setup_snapshot"), 2);
      assert.deepEqual((await readRows(setup.page)).map((row) => row.id), ["firefox"]);
      assert.equal(await setup.text("#browserCount"), "1 found");
      assert.equal(await setup.hidden("#browserEmpty"), true);
      assert.equal(await setup.text("#extensionStateText"), "Corvane is running in your browser · v4.1.1");
      assert.equal(await setup.text("#companionText"), "Companion ready");
      // Connected: the extension poll has stopped, and opening again still asks once.
      await setup.tick(20_000);
      assert.equal(await setup.count("setup_snapshot"), 2);
      await setup.emit("setup-opened", true);
      assert.equal(await setup.count("setup_snapshot"), 3);
    });
  });

  it("loads again when the window is opened after a failed load", async () => {
    const bridge = { responses: { setup_snapshot: [err("The hub is busy."), ok(snapshot({ installed: ["chrome"] }))] } };
    await withPage(suite, { page: "setup", bridge, storage: SEEN }, async (setup) => {
      assert.equal(await setup.hidden("#browserBlock"), true);
      await setup.emit("setup-opened", true);
      assert.equal(await setup.hidden("#browserBlock"), false);
      assert.deepEqual((await readRows(setup.page)).map((row) => row.id), ["chrome"]);
      assert.equal(await visibleAlert(setup.page), null);
    });
  });

  it("does not load twice when the window opens while the page is still loading", async () => {
    const bridge = { responses: { setup_snapshot: [hold()] } };
    await withPage(suite, { page: "setup", bridge, storage: SEEN }, async (setup) => {
      await setup.emit("setup-opened", true);
      assert.equal(await setup.count("setup_snapshot"), 1);
      await setup.release("setup_snapshot", ok(snapshot({ installed: ["chrome"] })));
      assert.deepEqual((await readRows(setup.page)).map((row) => row.id), ["chrome"]);
    });
  });

  it("leaves the page untouched while the answer stays the same", async () => {
    await withPage(suite, { page: "setup", bridge: setupBridge(snapshot(), {}), storage: SEEN }, async (setup) => {
      await setup.page.evaluate(() => {
        window.__changes = 0;
        new MutationObserver((records) => (window.__changes += records.length)).observe(document.body, {
          subtree: true, childList: true, attributes: true, characterData: true,
        });
      });
      await setup.tick(2500 * 3);
      assert.equal(await setup.count("setup_snapshot"), 4);
      assert.equal(await setup.page.evaluate(() => window.__changes), 0);
      assert.equal(await setup.hidden("#extensionState"), true);
    });
  });

  it("follows a starting companion every 1200 ms until it leaves starting", async () => {
    const starting = snapshot({ companionState: "starting", extensionConnected: true });
    await withPage(suite, { page: "setup", bridge: setupBridge(starting), storage: SEEN }, async (setup) => {
      const polls = () => setup.count("setup_snapshot");
      await setup.tick(1199);
      assert.equal(await polls(), 1);
      await setup.tick(1);
      assert.equal(await polls(), 2);
      assert.equal(await setup.text("#companionText"), "Companion starting…");

      await setup.respond("setup_snapshot", [ok(snapshot({ companionState: "running", extensionConnected: true })), ok(snapshot({ companionState: "stopped" }))]);
      await setup.tick(1200);
      assert.equal(await setup.text("#companionText"), "Companion ready");
      await setup.tick(20_000);
      assert.equal(await polls(), 3);
      assert.equal(await setup.text("#companionText"), "Companion ready");
    });
  });

  it("ends the companion re-poll at its first failure", async () => {
    const starting = snapshot({ companionState: "starting", extensionConnected: true });
    await withPage(suite, { page: "setup", bridge: setupBridge(starting), storage: SEEN }, async (setup) => {
      await setup.respond("setup_snapshot", [err("busy")]);
      await setup.tick(1200);
      await setup.tick(20_000);
      assert.equal(await setup.count("setup_snapshot"), 2);
      assert.equal(await setup.text("#companionText"), "Companion starting…");
    });
  });
});

describe("setup page extensions addresses", () => {
  // A Chromium-family browser starts on its new-tab page when given its extensions address, so
  // the address goes to the clipboard; a browser that opens the page itself gets no copy.
  const CASES = [
    ["a Chromium-family browser", CATALOGUE, "brave", ["brave://extensions/", "brave://extensions/"],
      "brave://extensions/ The hub starts the browser and copies this address: paste it into the address bar."],
    ["a browser that opens its own page", CATALOGUE.map((b) => (b.id === "firefox" ? { ...b, storeReady: false } : b)),
      "firefox", [], "about:debugging#/runtime/this-firefox The hub opens it for you."],
  ];
  for (const [name, catalogue, id, copies, detail] of CASES) {
    it(`opens the extensions page of ${name} from its row and its step`, async () => {
      const bridge = setupBridge(snapshot({ installed: [id], catalogue }));
      await withPage(suite, { page: "setup", bridge, storage: SEEN, goto: false }, async (setup) => {
        await setup.page.addInitScript(() => {
          window.copies = [];
          navigator.clipboard.writeText = async (text) => {
            window.copies.push(text);
          };
        });
        await setup.load();
        await setup.page.click(`[data-id="${id}"] .browser-head`);
        await setup.page.click(`#steps-${id} .step:nth-child(1) button`);
        assert.deepEqual((await setup.calls("open_browser_extensions")).map((call) => call.args.id), [id, id]);
        assert.deepEqual(await setup.page.evaluate(() => window.copies), copies);
        assert.equal(await setup.text(`#steps-${id} .step:nth-child(1) .step-detail`), detail);
      });
    });
  }
});

describe("setup page copy announcement", () => {
  const COPIED = "Address copied: paste it into the address bar";
  const FIREFOX_MANUAL = CATALOGUE.map((b) => (b.id === "firefox" ? { ...b, storeReady: false } : b));
  // Where the user asked, the note that answers there, and what it reads.
  const PLACES = {
    row: { click: (id) => [`[data-id="${id}"] .browser-head`], note: (id) => `#steps-${id} .step-note` },
    step: { click: (id) => [`[data-id="${id}"] .browser-head`, `#steps-${id} .step:nth-child(1) button`], note: (id) => `#steps-${id} .step-note` },
    guide: { click: () => ["#guideButton", "#guideActions button"], note: () => "#guideNote" },
  };
  const CASES = [
    { name: "a row opened", place: "row", id: "brave", note: COPIED },
    { name: "step 1's Open", place: "step", id: "brave", note: COPIED },
    { name: "the guide's Open page", place: "guide", id: "brave", note: COPIED, shot: "setup-guide-address-copied" },
    { name: "a copy that nothing took", place: "step", id: "brave", clipboard: "refuse", note: "" },
    { name: "a browser that did not start", place: "step", id: "brave", opened: err("Brave was not found on this PC."), note: "",
      alert: "Brave was not found on this PC." },
    { name: "the guide for a browser that opens its own page", place: "guide", id: "firefox", catalogue: FIREFOX_MANUAL, note: "" },
  ];
  // Headless Chromium's clipboard refuses a page without the permission; the double takes the text
  // or, refusing, leaves the selection copy nothing to copy into either.
  const setClipboard = (setup, mode) => setup.page.addInitScript((refuse) => {
    navigator.clipboard.writeText = async () => {
      if (refuse) throw new DOMException("denied", "NotAllowedError");
    };
    if (refuse) document.execCommand = () => false;
  }, mode === "refuse");

  for (const testCase of CASES) {
    it(`says so where the user looks after ${testCase.name}`, async () => {
      const { id, place } = testCase;
      const bridge = setupBridge(snapshot({ installed: [id], catalogue: testCase.catalogue ?? CATALOGUE }));
      bridge.responses.open_browser_extensions = [testCase.opened ?? ok(null)];
      await withPage(suite, { page: "setup", bridge, storage: SEEN, goto: false, shots: Boolean(testCase.shot) }, async (setup) => {
        await setClipboard(setup, testCase.clipboard ?? "accept");
        await setup.load();
        const note = PLACES[place].note(id);
        for (const selector of PLACES[place].click(id)) {
          await setup.page.click(selector);
          await setup.tick(100);
        }
        assert.equal(await setup.count("open_browser_extensions"), place === "step" ? 2 : 1);
        if (place !== "guide" && id === "firefox") {
          assert.equal(await setup.page.locator(note).count(), 0, "no note where nothing is copied");
          return;
        }
        assert.equal(await setup.text(note), testCase.note);
        assert.equal(await setup.page.locator(note).getAttribute("role"), "status", "screen readers hear it");
        assert.equal(await setup.hidden("#alert"), !testCase.alert);
        if (testCase.alert) assert.equal(await setup.text("#alert"), testCase.alert);
        if (!testCase.note) return;

        assert.ok(await setup.page.locator(note).isVisible());
        if (testCase.shot) await screenshot(setup.page, testCase.shot);
        assert.deepEqual(await audit(setup.page), []);
        await setup.tick(9000);
        assert.equal(await setup.text(note), "", "the note goes after 9 s");
      });
    });
  }

  it("clears the guide's note when the guide moves to another step", async () => {
    const bridge = setupBridge(snapshot({ installed: ["brave"] }));
    await withPage(suite, { page: "setup", bridge, storage: SEEN, goto: false }, async (setup) => {
      await setClipboard(setup, "accept");
      await setup.load();
      await setup.page.click("#guideButton");
      await setup.tick(100);
      await setup.page.click("#guideActions button");
      await setup.tick(100);
      assert.equal(await setup.text("#guideNote"), COPIED);
      await setup.page.click("#guideNext");
      assert.equal(await setup.text("#guideNote"), "");
    });
  });
});

describe("setup page folder and finish", () => {
  const CLIPBOARDS = [
    ["the clipboard", "accept", { written: EXTENSION_PATH, copied: null }],
    ["the copy command when the clipboard refuses", "refuse", { written: null, copied: EXTENSION_PATH }],
  ];
  for (const [name, clipboard, expected] of CLIPBOARDS) {
    it(`copies the full path through ${name} and reads "Copied" for 1400 ms`, async () => {
      await withPage(suite, { page: "setup", bridge: setupBridge(snapshot()), storage: SEEN, goto: false }, async (setup) => {
        await setup.page.addInitScript((mode) => {
          window.copyLog = { written: null, copied: null };
          navigator.clipboard.writeText = async (text) => {
            if (mode === "refuse") throw new DOMException("denied", "NotAllowedError");
            window.copyLog.written = text;
          };
          document.addEventListener("copy", (event) => {
            window.copyLog.copied = event.target.value ?? null;
          });
        }, clipboard);
        await setup.load();
        await setup.page.click("#copyPath");
        assert.deepEqual(await setup.page.evaluate(() => window.copyLog), expected);
        assert.equal(await setup.text("#copyPath"), "Copied");
        assert.equal(await setup.page.locator("textarea").count(), 0);
        await setup.tick(1399);
        assert.equal(await setup.text("#copyPath"), "Copied");
        await setup.tick(1);
        assert.equal(await setup.text("#copyPath"), "Copy path");
      });
    });
  }

  it('copies the diagnostics through the hub, reads "Copied" for 1400 ms, and shows a refusal in the alert', async () => {
    const refusal = "Could not copy the diagnostics to the clipboard.";
    const bridge = setupBridge(snapshot(), { copy_diagnostics: [ok(null), err(refusal)] });
    await withPage(suite, { page: "setup", bridge, storage: SEEN }, async (setup) => {
      assert.equal(await setup.text("#copyDiagnostics"), "Copy diagnostics");
      await setup.page.click("#copyDiagnostics");
      assert.deepEqual(await setup.calls("copy_diagnostics"), [{ name: "copy_diagnostics" }]);
      assert.equal(await setup.text("#copyDiagnostics"), "Copied");
      await setup.tick(1399);
      assert.equal(await setup.text("#copyDiagnostics"), "Copied");
      await setup.tick(1);
      assert.equal(await setup.text("#copyDiagnostics"), "Copy diagnostics");

      await setup.page.click("#copyDiagnostics");
      assert.equal(await visibleAlert(setup.page), refusal);
      assert.equal(await setup.text("#copyDiagnostics"), "Copy diagnostics");
    });
  });

  it("does not copy without a path", async () => {
    await withPage(suite, { page: "setup", bridge: setupBridge(snapshot({ extensionPath: "" })), storage: SEEN }, async (setup) => {
      await setup.page.click("#copyPath");
      assert.equal(await setup.text("#copyPath"), "Copy path");
    });
  });

  const FINISHES = [
    ["the close button", (page) => page.click("#closeButton")],
    ["Done", (page) => page.click("#doneButton")],
    ["Escape", (page) => page.keyboard.press("Escape")],
  ];
  for (const [name, finish] of FINISHES) {
    it(`finishes setup with ${name}, marks the guide seen and ignores a failure`, async () => {
      const bridge = setupBridge(snapshot({ installed: ["edge"] }), { finish_setup: [err("hidden already")] });
      await withPage(suite, { page: "setup", bridge }, async (setup) => {
        await finish(setup.page);
        assert.deepEqual(await setup.calls("finish_setup"), [{ name: "finish_setup" }]);
        assert.equal(await setup.page.evaluate((key) => localStorage.getItem(key), SEEN_KEY), "1");
        assert.equal(await visibleAlert(setup.page), null);
      });
    });
  }

  const FAILED_LOADS = [
    ["a failed snapshot", { responses: { setup_snapshot: [err("The hub is shutting down.")] } }, "The hub is shutting down."],
    ["no bridge", null, FALLBACK],
  ];
  for (const [name, bridge, message] of FAILED_LOADS) {
    it(`keeps only the intro, the alert and the footer after ${name}`, async () => {
      await withPage(suite, { page: "setup", bridge }, async (setup) => {
        assert.equal(await visibleAlert(setup.page), message);
        assert.equal(await setup.hidden("#browserBlock"), true);
        assert.equal(await setup.hidden("#folderBlock"), true);
        assert.equal(await setup.text("#companionText"), "Companion off — start it from the tray");
        await setup.page.click("#guideButton");
        await setup.tick(1000);
        assert.equal(await setup.hidden("#guide"), true);
        assert.deepEqual(await audit(setup.page), []);
      });
    });
  }

  it("treats an empty or malformed snapshot as no browsers", async () => {
    await withPage(suite, { page: "setup", bridge: setupBridge(null), storage: SEEN }, async (setup) => {
      assert.equal(await visibleAlert(setup.page), null);
      assert.equal(await setup.text("#browserCount"), "None found");
      assert.equal(await setup.hidden("#browserEmpty"), false);
      assert.equal(await setup.text("#extensionPath"), "The extension files are missing.");
    });
  });

  it("does nothing on a finish while the native side holds the call", async () => {
    const bridge = setupBridge(snapshot(), { finish_setup: [hold()] });
    await withPage(suite, { page: "setup", bridge, storage: SEEN }, async (setup) => {
      await setup.page.click("#doneButton");
      assert.equal(await setup.count("finish_setup"), 1);
      assert.equal(await setup.hidden("#browserBlock"), false);
    });
  });
});

