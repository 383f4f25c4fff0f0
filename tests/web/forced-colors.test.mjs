// The pages under forced colours, as a contrast theme renders them: every
// control keeps an edge drawn in a system colour, the switch shows its state,
// focus rings are in Highlight and the accessibility checks still pass.
import { describe, it, before, after } from "node:test";
import assert from "node:assert/strict";
import { startSuite, withPage, audit, screenshot } from "./harness.mjs";
import { ok } from "./bridge.mjs";
import { snapshot } from "./fixtures.mjs";

let suite;
before(async () => {
  suite = await startSuite();
});
after(() => suite?.close());

const THEMES = ["dark", "light"];
const KEYWORDS = ["Canvas", "CanvasText", "ButtonFace", "ButtonText", "ButtonBorder", "Highlight", "HighlightText", "LinkText", "GrayText"];
const RUNNING = { state: "running", version: "4.1.1", ytdlp: "2025.01.15", ffmpeg: true, error: null };

/** The theme's palette: each system colour keyword resolved by the page. */
function palette(page) {
  return page.evaluate((keywords) => {
    const probe = document.createElement("div");
    document.body.append(probe);
    const colours = {};
    for (const keyword of keywords) {
      probe.style.color = keyword;
      colours[keyword] = getComputedStyle(probe).color;
    }
    probe.remove();
    return colours;
  }, KEYWORDS);
}

/**
 * The drawn edge of each element: its top border, else its outline, as
 * "colour width" ("none" when neither is drawn). pseudo reads a ::after.
 */
function edges(page, selectors, pseudo = null) {
  return page.evaluate(([list, after]) => {
    return list.map((selector) => {
      const element = document.querySelector(selector);
      if (!element) return selector + " is missing";
      const style = getComputedStyle(element, after);
      for (const side of ["borderTop", "outline"]) {
        const width = parseFloat(style[side + "Width"]);
        if (style[side + "Style"] !== "none" && width >= 1) return style[side + "Color"] + " " + width;
      }
      return "none";
    });
  }, [selectors, pseudo]);
}

function colours(page, selector, properties, pseudo = null) {
  return page.evaluate(([sel, props, after]) => {
    const style = getComputedStyle(document.querySelector(sel), after);
    return props.map((property) => style[property]);
  }, [selector, properties, pseudo]);
}

// Every edge of a list is drawn in one colour, which is not the background's.
function assertEdges(actual, colour, selectors, p) {
  assert.notEqual(colour, p.Canvas, "an edge in the background's colour is not seen");
  assert.deepEqual(actual.map(colourOf), selectors.map(() => colour), selectors.join(", "));
}

const colourOf = (edge) => edge.replace(/ [\d.]+$/, "");

// CSS transitions run on the page's own clock, which the fake timers leave alone.
function transitionsDone(page) {
  return page.evaluate(() => Promise.all(document.getAnimations().filter((a) => a instanceof CSSTransition).map((a) => a.finished)));
}

async function pressTabUntil(page, id) {
  for (let tries = 0; tries < 20; tries += 1) {
    await page.keyboard.press("Tab");
    if (await page.evaluate((want) => document.activeElement?.id === want, id)) return;
  }
  assert.fail(id + " never took the keyboard focus");
}

for (const theme of THEMES) {
  describe(`forced colours, ${theme} contrast theme`, () => {
    // Right to left too: the mirrored switch keeps its system colours.
    it("tray popup: panel, pill, card and buttons outlined; the switch shows on and off", async () => {
      for (const [lang, enabled] of [["en", true], ["en", false], ["ar", true], ["ar", false]]) {
        const bridge = { responses: { companion_status_command: [ok(RUNNING)], autostart_enabled: [ok(enabled)] } };
        await withPage(suite, { page: "tray-menu", bridge, lang, forcedColors: theme, shots: true }, async (tray) => {
          await tray.tick(300);
          await transitionsDone(tray.page);
          const p = await palette(tray.page);
          const [panelBackground] = await colours(tray.page, ".menu", ["backgroundColor"]);
          assert.equal(panelBackground, p.Canvas, "the panel is opaque over the transparent window");
          assertEdges(await edges(tray.page, [".menu", "#statusPill", "#statusCard", ".status-icon"]), p.CanvasText,
            ["panel", "pill", "card", "status icon"], p);
          const buttons = ["#primaryAction", "#secondaryAction", "#openSetup", "#quitApp"];
          assertEdges(await edges(tray.page, buttons), p.ButtonBorder, buttons, p);
          assert.equal((await colours(tray.page, "#primaryAction", ["color"]))[0], p.ButtonText);

          const [track, trackEdge] = [...await colours(tray.page, ".switch", ["backgroundColor"]), ...await edges(tray.page, [".switch"])];
          const [knob, knobMove] = await colours(tray.page, ".knob", ["backgroundColor", "transform"]);
          if (enabled) {
            assert.deepEqual([track, colourOf(trackEdge), knob], [p.Highlight, p.Highlight, p.HighlightText], "on: Highlight track");
            assert.notEqual(knobMove, "none", "on: the knob sits at the right");
          } else {
            assert.deepEqual([track, colourOf(trackEdge), knob], [p.ButtonFace, p.ButtonText, p.ButtonText], "off: outlined track");
            assert.equal(knobMove, "none", "off: the knob sits at the left");
          }
          assert.notEqual(knob, track, "the knob stands out from its track");

          await pressTabUntil(tray.page, "autostart");
          assert.deepEqual(await edges(tray.page, [".switch-input:focus-visible + .switch"], "::after"), [p.Highlight + " 2"]);
          await pressTabUntil(tray.page, "primaryAction");
          assert.deepEqual(await edges(tray.page, ["#primaryAction"], "::after"), [p.Highlight + " 2"]);

          await screenshot(tray.page, `tray-forced-${theme}-${enabled ? "on" : "off"}${lang === "en" ? "" : "-" + lang}`);
          assert.deepEqual(await audit(tray.page), []);
        });
      }
    });

    it("tray popup: a control that cannot be used now reads GrayText, edge and all", async () => {
      const starting = { state: "starting", version: null, ytdlp: null, ffmpeg: null, error: null };
      const bridge = { responses: { companion_status_command: [ok(starting)], autostart_enabled: [ok(true)] } };
      await withPage(suite, { page: "tray-menu", bridge, forcedColors: theme, reducedMotion: true }, async (tray) => {
        await tray.tick(300);
        const p = await palette(tray.page);
        const disabled = await tray.page.evaluate(() => [...document.querySelectorAll(".action:disabled")].map((b) => "#" + b.id));
        assert.ok(disabled.length > 0, "starting disables an action");
        assert.notEqual(p.GrayText, p.ButtonText);
        assertEdges(await edges(tray.page, disabled), p.GrayText, disabled, p);
        for (const id of disabled) {
          assert.deepEqual(await colours(tray.page, id, ["color", "opacity"]), [p.GrayText, "1"], id);
        }
      });
    });

    it("setup page: panel, cards, row buttons and state line outlined; the drawings in system colours", async () => {
      const model = snapshot({ installed: ["chrome", "edge", "brave"], extensionConnected: true, extensionVersion: "4.1.1" });
      const storage = { "corvane.setup-guide-seen.v1": "1" };
      await withPage(suite, { page: "setup", bridge: { responses: { setup_snapshot: [ok(model)] } }, storage, forcedColors: theme, shots: true }, async (setup) => {
        await setup.tick(300);
        await setup.page.click('.browser[data-id="chrome"] .browser-head');
        await setup.tick(300);
        await transitionsDone(setup.page);
        const p = await palette(setup.page);
        assert.equal((await colours(setup.page, ".app", ["backgroundColor"]))[0], p.Canvas);
        const cards = [".app", ".browser-card", ".folder-card", "#extensionState", ".step-number"];
        assertEdges([...await edges(setup.page, [".app"]), ...await edges(setup.page, [".browser-card"], "::after"),
          ...await edges(setup.page, cards.slice(2))], p.CanvasText, cards, p);
        assertEdges(await edges(setup.page, ['.browser[data-id="edge"]']), p.CanvasText, ["rule between rows"], p);
        const buttons = ["#closeButton", ".step-button", "#openFolder", "#copyPath", "#doneButton"];
        assertEdges(await edges(setup.page, buttons), p.ButtonBorder, buttons, p);
        assert.deepEqual(await colours(setup.page, "#guideButton", ["color"]), [p.LinkText], "the guide link reads as a link");
        assert.deepEqual(await colours(setup.page, ".extension-dot", ["backgroundColor"]), [p.CanvasText]);
        assert.deepEqual(await colours(setup.page, ".companion-dot", ["backgroundColor"]), [p.CanvasText]);

        await pressTabUntil(setup.page, "copyPath");
        assert.deepEqual(await edges(setup.page, ["#copyPath"], "::after"), [p.Highlight + " 2"]);
        await screenshot(setup.page, `setup-forced-${theme}`);
        assert.deepEqual(await audit(setup.page), []);
      });
    });

    it("setup guide: chips, dots and every step's drawing readable", async () => {
      const model = snapshot({ installed: ["chrome", "brave"] });
      await withPage(suite, { page: "setup", bridge: { responses: { setup_snapshot: [ok(model)] } }, forcedColors: theme, shots: true }, async (setup) => {
        await setup.tick(500);
        const p = await palette(setup.page);
        assert.equal((await colours(setup.page, ".guide-panel", ["backgroundColor"]))[0], p.Canvas);
        assertEdges(await edges(setup.page, [".guide-panel", ".guide-art"]), p.CanvasText, ["panel", "drawing"], p);
        const buttons = ["#guideClose", '.chip:not(.is-selected)', "#guideSkip", "#guideNext"];
        assertEdges(await edges(setup.page, buttons), p.ButtonBorder, buttons, p);
        assert.deepEqual(await colours(setup.page, ".chip.is-selected", ["backgroundColor", "color"]), [p.Highlight, p.HighlightText]);
        assert.deepEqual(await colours(setup.page, ".chip.is-selected .chip-name", ["color"]), [p.HighlightText]);
        assert.deepEqual(await colours(setup.page, ".guide-dot.is-current", ["backgroundColor"]), [p.Highlight]);

        // Each step: surfaces on Canvas with CanvasText lines, texts in CanvasText, the target in Highlight.
        for (const step of [0, 1, 2]) {
          const art = await setup.page.evaluate(() => {
            const paint = (element) => {
              const style = getComputedStyle(element);
              return element.tagName + " " + style.fill + (element.tagName === "text" ? "" : " / " + style.stroke);
            };
            const parts = [...document.querySelectorAll("#guideArt svg > :not(clipPath)")];
            return {
              plain: [...new Set(parts.filter((part) => !part.matches("[class], g")).map(paint))].sort(),
              target: [...document.querySelectorAll("#guideArt .art-target")].map((part) => getComputedStyle(part).stroke),
              on: [...document.querySelectorAll("#guideArt .art-on, #guideArt .art-on-text")].map((part) => getComputedStyle(part).fill),
            };
          });
          const plain = new Set(art.plain.map((line) => line.replace(/^(text|rect|circle|path) /, "")));
          assert.deepEqual([...plain].sort(), [p.CanvasText, p.Canvas + " / " + p.CanvasText].sort(), `step ${step + 1}: ${art.plain}`);
          assert.deepEqual(art.target, [p.Highlight], `step ${step + 1}: its one target`);
          assert.deepEqual(art.on, { 0: [], 1: [p.Highlight, p.HighlightText], 2: [p.Highlight, p.HighlightText] }[step], `step ${step + 1}: on`);
          if (step === 1) await screenshot(setup.page, `setup-guide-forced-${theme}`);
          if (step < 2) await setup.page.click("#guideNext");
        }
        assert.deepEqual(await audit(setup.page), []);
      });
    });

    it("toast: card, icon tile and dismiss button outlined", async () => {
      const bridge = { responses: { toast_payload: [ok({ title: "Download started", body: "Preparing your video…" })] } };
      for (const lang of ["en", "ar"]) {
        await withPage(suite, { page: "toast", bridge, lang, forcedColors: theme, shots: true }, async (toast) => {
          await toast.tick(400);
          const p = await palette(toast.page);
          assert.equal((await colours(toast.page, ".card", ["backgroundColor"]))[0], p.Canvas);
          assertEdges(await edges(toast.page, [".card", ".icon"]), p.CanvasText, ["card", "icon"], p);
          assertEdges(await edges(toast.page, ["#close"]), p.ButtonBorder, ["dismiss"], p);
          await toast.page.mouse.move(0, 0);
          await screenshot(toast.page, `toast-forced-${theme}${lang === "en" ? "" : "-" + lang}`);
          assert.deepEqual(await audit(toast.page), []);
        });
      }
    });
  });
}
