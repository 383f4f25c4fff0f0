// The tray popup and the toast in every catalogue's language and in the pseudo-language: each
// state shows the language's texts, fits its window with nothing cut (on the boxes the engine laid
// out), in the pseudo-language carries no text the catalogue did not give, and in Arabic reads
// right to left with its layout mirrored and its version left to right.
import { describe, it, before, after } from "node:test";
import assert from "node:assert/strict";
import { startSuite, withPage, audit, screenshot } from "./harness.mjs";
import { ok, err, hold } from "./bridge.mjs";
import { horizontalPlace, layoutFaults, unmarkedTexts } from "./layout.mjs";
import { LANGUAGES, PSEUDO, PSEUDO_TAG, textsFor } from "./texts.mjs";

const ALL = [...LANGUAGES, PSEUDO];
const NATIVE_ERROR = "The bundled Node runtime is missing. Reinstall the hub.";
// What the fixture has the native side send: shown as it comes, in every language.
const VALUES = ["4.1.1", "4.0.0", NATIVE_ERROR, "Download started", "Preparing your video…", "Stored title", "Stored body"];
// An error's message (the native side's, or the page's fallback in its place) is meant to be
// cut on its one line, with its whole text as the tooltip.
const MAY_CUT = ['#statusMeta[data-source="native"]'];

let suite;
before(async () => {
  suite = await startSuite();
});
after(() => suite?.close());

// Each popup state: the status the hub answers, and the catalogue keys of what it shows (a
// detail given as a function of the texts is built from several keys or is a native value).
const STATES = [
  { name: "running with details", status: ok({ state: "running", version: "4.1.1", ffmpeg: true }),
    pill: "popup.pill.ready", title: "popup.status.ready.title",
    detail: (m) => m["popup.details.version"].replace("{version}", "4.1.1") + " · " + m["popup.details.ffmpeg-ready"],
    primary: "popup.action.open-downloads", secondary: "popup.action.stop" },
  { name: "running, ffmpeg missing", status: ok({ state: "running", ffmpeg: false }),
    pill: "popup.pill.ready", title: "popup.status.ready.title", detail: (m) => m["popup.details.ffmpeg-missing"],
    primary: "popup.action.open-downloads", secondary: "popup.action.stop" },
  { name: "running", status: ok({ state: "running" }),
    pill: "popup.pill.ready", title: "popup.status.ready.title", detail: "popup.status.ready.detail",
    primary: "popup.action.open-downloads", secondary: "popup.action.stop" },
  { name: "starting", status: ok({ state: "starting" }),
    pill: "popup.pill.starting", title: "popup.status.starting.title", detail: "popup.status.starting.detail",
    primary: "popup.action.starting", secondary: "popup.action.stop" },
  { name: "external", status: ok({ state: "external", version: "4.0.0" }),
    pill: "popup.pill.running", title: "popup.status.external.title", detail: "popup.status.external.detail",
    primary: "popup.action.open-downloads", secondary: "popup.action.external" },
  { name: "error", status: ok({ state: "error", error: "" }),
    pill: "popup.pill.issue", title: "popup.status.error.title", detail: "popup.status.error.detail",
    primary: "popup.action.retry", secondary: "popup.action.downloads", log: true },
  { name: "error with the hub's message", status: ok({ state: "error", error: NATIVE_ERROR }),
    pill: "popup.pill.issue", title: "popup.status.error.title", detail: () => NATIVE_ERROR,
    primary: "popup.action.retry", secondary: "popup.action.downloads", log: true },
  { name: "a failed request", status: err(undefined),
    pill: "popup.pill.issue", title: "popup.status.error.title", detail: "page.error.fallback",
    primary: "popup.action.retry", secondary: "popup.action.downloads", log: true },
  { name: "stopped", status: ok({ state: "stopped" }),
    pill: "popup.pill.off", title: "popup.status.off.title", detail: "popup.status.off.detail",
    primary: "popup.action.start", secondary: "popup.action.downloads" },
];
const CHECKING = {
  name: "checking", pill: "popup.pill.checking", title: "popup.status.checking.title", detail: "popup.status.checking.detail",
  primary: "popup.action.start", secondary: "popup.action.downloads",
};

function expectedLook(state, messages, platform) {
  const text = (key) => (typeof key === "function" ? key(messages) : messages[key]);
  return {
    pill: text(state.pill),
    title: text(state.title),
    detail: text(state.detail),
    primary: text(state.primary),
    secondary: text(state.secondary),
    setup: messages["popup.action.setup"],
    autostart: messages["popup.autostart." + platform],
    quit: messages["popup.quit"],
    log: state.log ? messages["popup.show-log"] : null,
    brand: [messages["popup.brand.title"], messages["popup.brand.subtitle"]],
    label: messages["popup.label"],
    documentTitle: messages["popup.title"],
  };
}

function readLook(page) {
  return page.evaluate(() => {
    const text = (selector) => document.querySelector(selector).textContent;
    const log = document.getElementById("showLog");
    return {
      pill: text("#statusPillText"),
      title: text("#statusTitle"),
      // Isolate marks around a version in a right-to-left line are not part of what it says.
      detail: text("#statusMeta").replace(/[\u2066\u2069]/g, ""),
      primary: text("#primaryLabel"),
      secondary: text("#secondaryLabel"),
      setup: text("#openSetup .action-label"),
      autostart: text("#autostartText"),
      quit: text("#quitApp span"),
      log: log.hidden ? null : log.textContent,
      brand: [text(".brand-title"), text(".brand-sub")],
      label: document.querySelector(".menu").getAttribute("aria-label"),
      documentTitle: document.title,
    };
  });
}

const documentMarks = (page) => page.evaluate(() => [document.documentElement.lang, document.documentElement.dir]);
const tightened = (page) => page.evaluate(() => ["is-snug", "is-compact"].some((step) => document.querySelector(".menu").classList.contains(step)));

// One language through every popup state on one desktop; the faults found, one line each.
async function popupFaults(lang, platform) {
  const { messages, dir } = textsFor(lang);
  const faults = [];
  const bridge = { platform, responses: { companion_status_command: [hold()], autostart_enabled: [ok(true)] } };
  await withPage(suite, { page: "tray-menu", bridge, lang }, async (tray) => {
    assert.deepEqual(await documentMarks(tray.page), [lang === PSEUDO ? PSEUDO_TAG : lang, dir]);
    const check = async (state) => {
      const where = `${lang} ${platform} ${state.name}: `;
      const look = await readLook(tray.page);
      const expected = expectedLook(state, messages, platform);
      for (const field of Object.keys(expected)) {
        if (JSON.stringify(look[field]) !== JSON.stringify(expected[field])) {
          faults.push(where + `${field} shows ${JSON.stringify(look[field])}, not ${JSON.stringify(expected[field])}`);
        }
      }
      for (const fault of await layoutFaults(tray.page, { mayCut: MAY_CUT })) faults.push(where + fault);
      const uncut = await tray.page.locator("#statusMeta").evaluate((meta) => {
        return meta.scrollWidth <= meta.clientWidth && meta.scrollHeight <= meta.clientHeight ? true : meta.title === meta.textContent;
      });
      if (!uncut) faults.push(where + "the detail line is cut without its whole text as its tooltip");
      if (lang === PSEUDO) for (const text of await unmarkedTexts(tray.page, VALUES)) faults.push(where + "not from the catalogue: " + text);
      // English is laid out as it always was.
      if (lang === "en" && (await tightened(tray.page))) faults.push(where + "tightened");
    };
    await check(CHECKING);
    // The switch is named by its label, as a screen reader reads it on the control.
    const switchName = messages["popup.autostart." + platform];
    if ((await tray.page.getByRole("switch", { name: switchName, exact: true }).count()) !== 1) {
      faults.push(`${lang} ${platform}: no switch named ${JSON.stringify(switchName)}`);
    }
    await tray.release("companion_status_command", ok({ state: "stopped" }));
    for (const state of STATES) {
      await tray.respond("companion_status_command", [state.status]);
      await tray.emit("tray-menu-opened", true);
      await check(state);
    }
  });
  return faults;
}

describe("tray popup in every language", () => {
  for (const lang of ALL) {
    it(`${lang}: shows its texts in every state, whole and inside the window`, async () => {
      const faults = [...(await popupFaults(lang, "windows")), ...(await popupFaults(lang, "linux"))];
      assert.deepEqual(faults, []);
    });
  }

  it("passes the accessibility audit in every language", async () => {
    const bridge = { responses: { companion_status_command: [ok({ state: "error", error: "" })], autostart_enabled: [ok(true)] } };
    for (const lang of ALL) {
      await withPage(suite, { page: "tray-menu", bridge, lang, shots: true }, async (tray) => {
        await tray.page.mouse.move(0, 0);
        await screenshot(tray.page, `tray-error-${lang}`);
        assert.deepEqual(await audit(tray.page), [], lang);
      });
    }
  });
});

// The toast's own texts and the ones the native side sends; the close button's name.
const TOASTS = [
  { name: "its own texts", payload: ok(null), title: (m) => m["toast.title"], body: (m) => m["toast.body"] },
  { name: "the hub's texts", payload: ok({ title: "Stored title", body: "Stored body" }), title: () => "Stored title", body: () => "Stored body" },
  { name: "the hub's title and its own body", payload: ok({ title: "Stored title", body: "" }), title: () => "Stored title",
    body: (m) => m["toast.body"] },
];

describe("toast in every language", () => {
  for (const lang of ALL) {
    it(`${lang}: shows its texts whole and inside the window`, async () => {
      const { messages, dir } = textsFor(lang);
      for (const toast of TOASTS) {
        const shot = toast === TOASTS[0];
        await withPage(suite, { page: "toast", lang, shots: shot, bridge: { responses: { toast_payload: [toast.payload] } } }, async (page) => {
          const where = `${lang} ${toast.name}`;
          assert.deepEqual(await documentMarks(page.page), [lang === PSEUDO ? PSEUDO_TAG : lang, dir], where);
          const shown = await page.page.evaluate(() => ({
            title: document.getElementById("title").textContent,
            body: document.getElementById("body").textContent,
            close: document.getElementById("close").getAttribute("aria-label"),
            documentTitle: document.title,
          }));
          assert.deepEqual(shown, {
            title: toast.title(messages), body: toast.body(messages), close: messages["toast.dismiss"], documentTitle: messages["toast.title"],
          }, where);
          assert.deepEqual(await layoutFaults(page.page), [], where);
          if (lang === PSEUDO) assert.deepEqual(await unmarkedTexts(page.page, VALUES), [], where);
          if (shot) await screenshot(page.page, `toast-${lang}`);
        });
      }
    });
  }
});

// Where an element sits in Arabic against English: a mirrored element takes the other side.
async function places(lang, page, bridge, selectors) {
  const found = {};
  // Without motion: an entrance's scale would move the boxes.
  await withPage(suite, { page, bridge, lang, reducedMotion: true }, async (handle) => {
    for (const selector of selectors) found[selector] = await horizontalPlace(handle.page, selector);
  });
  return found;
}

const mirrored = (ltr, rtl, width) => Math.abs(rtl[0] - (1 - ltr[1])) * width <= 1 && Math.abs(rtl[1] - (1 - ltr[0])) * width <= 1;
const middle = ([left, right]) => (left + right) / 2;

describe("right to left", () => {
  it("mirrors the popup: mark, status icon, switch and knob, buttons' icons, pill and Quit", async () => {
    const bridge = { responses: { companion_status_command: [ok({ state: "running", version: "4.1.1", ffmpeg: true })], autostart_enabled: [ok(true)] } };
    // Boxes of a fixed size mirror exactly; boxes sized by their text take the other side.
    const exact = [".mark", "#statusIcon", ".switch", "#primaryAction", "#secondaryAction", "#openSetup"];
    const sides = [".pill", "#quitApp", "#autostartText", ".brand-title", "#primaryIcon", "#secondaryIcon", ".knob"];
    const ltr = await places("en", "tray-menu", bridge, [...exact, ...sides]);
    const rtl = await places("ar", "tray-menu", bridge, [...exact, ...sides]);
    for (const selector of exact) assert.ok(mirrored(ltr[selector], rtl[selector], 292), `${selector}: ${ltr[selector]} → ${rtl[selector]}`);
    for (const selector of [".pill", "#quitApp", "#autostartText", ".brand-title"]) {
      assert.ok(Math.sign(middle(ltr[selector]) - 0.5) === -Math.sign(middle(rtl[selector]) - 0.5), `${selector} changes sides`);
    }
    // An icon sits before its label: on the left of it in English, on the right in Arabic.
    for (const [icon, button] of [["#primaryIcon", "#primaryAction"], ["#secondaryIcon", "#secondaryAction"]]) {
      assert.ok(middle(ltr[icon]) < middle(ltr[button]) && middle(rtl[icon]) > middle(rtl[button]), icon);
    }
    // The switch is on: its knob at the end, right in English, left in Arabic.
    assert.ok(middle(ltr[".knob"]) > middle(ltr[".switch"]) && middle(rtl[".knob"]) < middle(rtl[".switch"]), "knob");
  });

  it("mirrors the toast: icon at the start, close button at the end", async () => {
    const bridge = { responses: { toast_payload: [ok(null)] } };
    const ltr = await places("en", "toast", bridge, [".icon", "#close", "#title"]);
    const rtl = await places("ar", "toast", bridge, [".icon", "#close", "#title"]);
    for (const selector of [".icon", "#close"]) assert.ok(mirrored(ltr[selector], rtl[selector], 340), selector);
    assert.ok(rtl["#title"][1] > 0.5 && ltr["#title"][0] < 0.5, "the title starts at the start side");
  });

  it("keeps a version left to right inside the Arabic details line", async () => {
    const bridge = { responses: { companion_status_command: [ok({ state: "running", version: "4.1.1", ffmpeg: true })] } };
    await withPage(suite, { page: "tray-menu", bridge, lang: "ar" }, async (tray) => {
      const meta = await tray.text("#statusMeta");
      assert.ok(meta.includes("\u20664.1.1\u2069"), JSON.stringify(meta));
    });
    await withPage(suite, { page: "tray-menu", bridge, lang: "en" }, async (tray) => {
      assert.equal(await tray.text("#statusMeta"), "v4.1.1 · ffmpeg ready");
    });
  });
});

// The faces the engine drew a text with, by family, from the browser's own account.
async function drawnFamilies(page, selector) {
  const session = await page.context().newCDPSession(page);
  await session.send("DOM.enable");
  await session.send("CSS.enable");
  const { root } = await session.send("DOM.getDocument");
  const { nodeId } = await session.send("DOM.querySelector", { nodeId: root.nodeId, selector });
  const { fonts } = await session.send("CSS.getPlatformFontsForNode", { nodeId });
  return fonts.filter((font) => font.glyphCount > 0).sort((a, b) => b.glyphCount - a.glyphCount).map((font) => font.familyName);
}

describe("type for Japanese, Chinese and Arabic", () => {
  const FACES = [
    ["ja", "Noto Sans CJK JP"],
    ["zh-CN", "Noto Sans CJK SC"],
    ["ar", "Noto Sans Arabic"],
  ];
  for (const [lang, face] of FACES) {
    it(`${lang}: draws the popup's and the toast's texts with a face of its stack (${face} on Debian)`, async () => {
      const bridge = { responses: { companion_status_command: [ok({ state: "running" })], toast_payload: [ok(null)] } };
      for (const [page, selector] of [["tray-menu", "#statusTitle"], ["tray-menu", "#statusMeta"], ["toast", "#body"]]) {
        await withPage(suite, { page, bridge, lang }, async (handle) => {
          const stack = await handle.page.locator(selector).evaluate((element) => {
            return getComputedStyle(element).fontFamily.split(",").map((family) => family.trim().replace(/^"|"$/g, ""));
          });
          const drawn = await drawnFamilies(handle.page, selector);
          assert.ok(stack.includes(face), `${page} ${selector}: ${stack}`);
          // Most of the text in the script's face; a sign it lacks (an ellipsis) may come from the
          // face system-ui stands for.
          assert.equal(drawn[0], face, `${page} ${selector} drawn with ${drawn}: are fonts-noto-cjk and fonts-noto-core installed?`);
        });
      }
    });
  }
});
