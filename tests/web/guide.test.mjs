import { describe, it, before, after } from "node:test";
import assert from "node:assert/strict";
import { startSuite, withPage, audit, screenshot } from "./harness.mjs";
import { ok } from "./bridge.mjs";
import { snapshot } from "./fixtures.mjs";

const SEEN_KEY = "corvane.setup-guide-seen.v1";

let suite;
before(async () => {
  suite = await startSuite();
});
after(() => suite?.close());

const setupBridge = (model) => ({ responses: { setup_snapshot: [ok(model)] } });

function readGuide(page) {
  return page.evaluate(() => {
    const $ = (id) => document.getElementById(id);
    if ($("guide").hidden) return null;
    return {
      kicker: $("guideKicker").textContent,
      title: $("guideTitle").textContent,
      count: $("guideCount").textContent,
      step: $("guideStepTitle").textContent,
      detail: $("guideStepDetail").textContent,
      chips: [...$("guideBrowsers").children].map((chip) => chip.textContent + (chip.getAttribute("aria-selected") === "true" ? "*" : "")),
      actions: $("guideActions").hidden ? [] : [...$("guideActions").children].map((button) => button.textContent),
      backDisabled: $("guidePrev").disabled,
      next: $("guideNext").textContent,
      dots: [...$("guideDots").children].map((dot) => dot.classList.contains("is-current")),
    };
  });
}

const seenFlag = (page) => page.evaluate((key) => localStorage.getItem(key), SEEN_KEY);
const focusedId = (page) => page.evaluate(() => document.activeElement?.id || document.activeElement?.className || null);

// Opens the guide with "Show me how", past its focus delay.
async function openByLink(setup) {
  await setup.page.click("#guideButton");
  await setup.tick(60);
}

describe("setup guide opening", () => {
  it("opens by itself 420 ms after the first load and focuses Next 60 ms later", async () => {
    await withPage(suite, { page: "setup", bridge: setupBridge(snapshot({ installed: ["edge", "vivaldi", "brave"] })), shots: true }, async (setup) => {
      await setup.tick(419);
      assert.equal(await readGuide(setup.page), null);
      await setup.tick(1);
      assert.deepEqual(await readGuide(setup.page), {
        kicker: "Brave · Manual install",
        title: "Add Corvane to Brave",
        count: "1 of 3",
        step: "Open the extensions page",
        detail: "Open brave://extensions/ in Brave. The hub starts it and copies the address: paste it into the address bar.",
        chips: ["Brave*", "Vivaldi"],
        actions: ["Open page"],
        backDisabled: true,
        next: "Next",
        dots: [true, false, false],
      });
      assert.notEqual(await focusedId(setup.page), "guideNext");
      await setup.tick(59);
      assert.notEqual(await focusedId(setup.page), "guideNext");
      await setup.tick(1);
      assert.equal(await focusedId(setup.page), "guideNext");
      assert.equal(await seenFlag(setup.page), null, "opening alone does not mark it seen");

      await screenshot(setup.page, "setup-first-load-guide");
      assert.deepEqual(await audit(setup.page), []);
    });
  });

  const SKIPS = [
    ["once it has been seen", snapshot(), { [SEEN_KEY]: "1" }],
    ["with only store-listed browsers", snapshot({ installed: ["edge", "firefox"] }), undefined],
    ["with no browser", snapshot({ installed: [] }), undefined],
  ];
  for (const [name, model, storage] of SKIPS) {
    it(`does not open by itself ${name}`, async () => {
      await withPage(suite, { page: "setup", bridge: setupBridge(model), storage }, async (setup) => {
        await setup.tick(5000);
        assert.equal(await readGuide(setup.page), null);
        assert.equal(await seenFlag(setup.page), storage ? "1" : null);
      });
    });
  }

  it("does not open a second time when the user opened it before the delay ran out", async () => {
    await withPage(suite, { page: "setup", bridge: setupBridge(snapshot()) }, async (setup) => {
      await openByLink(setup);
      await setup.page.click("#guideNext");
      await setup.tick(1000);
      assert.equal((await readGuide(setup.page)).count, "2 of 3");
    });
  });

  it("opens on every load while local storage is unavailable", async () => {
    await withPage(suite, { page: "setup", bridge: setupBridge(snapshot()), goto: false }, async (setup) => {
      await setup.page.addInitScript(() => {
        Object.defineProperty(window, "localStorage", {
          get() {
            throw new DOMException("denied", "SecurityError");
          },
        });
      });
      for (let load = 0; load < 2; load += 1) {
        await setup.load();
        await setup.tick(420);
        assert.notEqual(await readGuide(setup.page), null, "load " + load);
        await setup.page.keyboard.press("Escape");
        assert.equal(await readGuide(setup.page), null);
      }
    });
  });
});

describe("setup guide closing", () => {
  const CLOSES = [
    ["the close button", (page) => page.click("#guideClose")],
    ["Skip", (page) => page.click("#guideSkip")],
    ["Got it", async (page) => {
      for (let i = 0; i < 3; i += 1) await page.click("#guideNext");
    }],
    ["a click on the backdrop", (page) => page.mouse.click(12, 12)],
    ["Escape", (page) => page.keyboard.press("Escape")],
  ];
  for (const [name, close] of CLOSES) {
    it(`closes with ${name}, marks it seen and gives focus back`, async () => {
      await withPage(suite, { page: "setup", bridge: setupBridge(snapshot()) }, async (setup) => {
        await openByLink(setup);
        await close(setup.page);
        assert.equal(await readGuide(setup.page), null);
        assert.equal(await seenFlag(setup.page), "1");
        assert.equal(await focusedId(setup.page), "guideButton");
        assert.equal(await setup.count("finish_setup"), 0);

        // The next load does not open it by itself.
        await setup.load();
        await setup.tick(1000);
        assert.equal(await readGuide(setup.page), null);
      });
    });
  }

  it("stays open for a click on its panel", async () => {
    await withPage(suite, { page: "setup", bridge: setupBridge(snapshot()) }, async (setup) => {
      await openByLink(setup);
      await setup.page.click("#guideLede");
      assert.notEqual(await readGuide(setup.page), null);
    });
  });

  it("closes on the first Escape and finishes setup on the second", async () => {
    await withPage(suite, { page: "setup", bridge: setupBridge(snapshot()) }, async (setup) => {
      await setup.tick(480);
      await setup.page.keyboard.press("Escape");
      assert.equal(await readGuide(setup.page), null);
      assert.equal(await setup.count("finish_setup"), 0);
      await setup.page.keyboard.press("Escape");
      assert.equal(await setup.count("finish_setup"), 1);
    });
  });
});

describe("setup guide steps", () => {
  it("moves through the three steps with Back, Next and Got it", async () => {
    await withPage(suite, { page: "setup", bridge: setupBridge(snapshot({ installed: ["opera"] })) }, async (setup) => {
      await openByLink(setup);
      const pick = async () => {
        const { count, step, detail, actions, backDisabled, next, dots } = await readGuide(setup.page);
        return { count, step, detail, actions, backDisabled, next, dots };
      };
      assert.deepEqual(await pick(), {
        count: "1 of 3", step: "Open the extensions page", detail: "Open opera://extensions/ in Opera. The hub starts it and copies the address: paste it into the address bar.",
        actions: ["Open page"], backDisabled: true, next: "Next", dots: [true, false, false],
      });
      await setup.page.click("#guideActions button");
      assert.deepEqual(await setup.calls("open_browser_extensions"), [{ name: "open_browser_extensions", args: { id: "opera" } }]);

      await setup.page.click("#guideNext");
      assert.deepEqual(await pick(), {
        count: "2 of 3", step: "Turn on Developer mode",
        detail: "The toggle is in the top-right corner of the Extensions page. It stays on for next time.",
        actions: [], backDisabled: false, next: "Next", dots: [false, true, false],
      });

      await setup.page.click("#guideNext");
      assert.deepEqual(await pick(), {
        count: "3 of 3", step: "Load the Corvane folder",
        detail: "Choose Load unpacked, then select the extension folder. The browser adds Corvane to its toolbar.",
        actions: ["Show folder"], backDisabled: false, next: "Got it", dots: [false, false, true],
      });
      await setup.page.click("#guideActions button");
      assert.equal(await setup.count("open_extension_folder"), 1);

      await setup.page.click("#guidePrev");
      await setup.page.click("#guidePrev");
      assert.equal((await readGuide(setup.page)).count, "1 of 3");
      // Back turning disabled under the focus hands the focus to Next.
      assert.equal(await focusedId(setup.page), "guideNext");
    });
  });

  it("shows another browser from its first step when its chip is chosen", async () => {
    await withPage(suite, { page: "setup", bridge: setupBridge(snapshot()) }, async (setup) => {
      await openByLink(setup);
      await setup.page.click("#guideNext");
      await setup.page.click('#guideBrowsers [data-id="vivaldi"]');
      const guide = await readGuide(setup.page);
      assert.deepEqual([guide.kicker, guide.title, guide.count, guide.chips], [
        "Vivaldi · Manual install", "Add Corvane to Vivaldi", "1 of 3", ["Chrome", "Brave", "Vivaldi*", "Opera"],
      ]);
      assert.equal(await focusedId(setup.page), "chip is-selected");
      await setup.page.click("#guideActions button");
      assert.deepEqual((await setup.calls("open_browser_extensions")).map((call) => call.args), [{ id: "vivaldi" }]);
    });
  });

  it("keeps Tab and Shift+Tab inside the guide", async () => {
    await withPage(suite, { page: "setup", bridge: setupBridge(snapshot({ installed: ["chrome", "brave"] })) }, async (setup) => {
      await openByLink(setup);
      const walk = async (key, presses) => {
        const seen = [];
        for (let i = 0; i < presses; i += 1) {
          await setup.page.keyboard.press(key);
          seen.push(await setup.page.evaluate(() => {
            const active = document.activeElement;
            return active.id || active.dataset.id || active.textContent;
          }));
        }
        return seen;
      };
      // Step 1: Back is disabled, the action button is there.
      assert.deepEqual(await walk("Tab", 7), ["guideClose", "chrome", "brave", "Open page", "guideSkip", "guideNext", "guideClose"]);
      assert.deepEqual(await walk("Shift+Tab", 2), ["guideNext", "guideSkip"]);

      // Step 2: no action button, Back enabled.
      await setup.page.click("#guideNext");
      assert.deepEqual(await walk("Tab", 2), ["guideClose", "chrome"]);
      await setup.page.focus("#guideClose");
      assert.deepEqual(await walk("Shift+Tab", 3), ["guideNext", "guidePrev", "guideSkip"]);
    });
  });
});

describe("setup guide drawing", () => {
  it("escapes the five markup characters and nothing else", async () => {
    await withPage(suite, { page: "setup", bridge: setupBridge(snapshot({ installed: [] })) }, async (setup) => {
      const escaped = await setup.page.evaluate(async () => {
        const { svgEscape } = await import("./setup.js");
        return [svgEscape(`Tom & "Jerry" <'x'>`), svgEscape("a&amp;b"), svgEscape(42), svgEscape("plain · text")];
      });
      assert.deepEqual(escaped, [
        "Tom &amp; &quot;Jerry&quot; &lt;&apos;x&apos;&gt;",
        "a&amp;amp;b",
        "42",
        "plain · text",
      ]);
    });
  });

  it("draws an address with an ampersand and markup as plain text", async () => {
    const model = snapshot({ installed: ["chrome"] });
    const url = `chrome://extensions/?a=1&b=<tspan id="x">2</tspan>'"`;
    model.browsers[0].extensionsUrl = url;
    await withPage(suite, { page: "setup", bridge: setupBridge(model) }, async (setup) => {
      await openByLink(setup);
      for (let step = 0; step < 3; step += 1) {
        const drawing = await setup.page.evaluate(() => {
          const art = document.getElementById("guideArt");
          return {
            texts: [...art.querySelectorAll("text")].map((text) => text.textContent),
            injected: art.querySelectorAll("tspan, #x").length,
          };
        });
        assert.equal(drawing.texts[0], url, "the address bar shows the URL as text");
        assert.ok(drawing.texts.includes("Extensions"));
        assert.equal(drawing.injected, 0);
        if (step < 2) await setup.page.click("#guideNext");
      }
    });
  });

  it("draws the step's own scene with its amber highlight", async () => {
    await withPage(suite, { page: "setup", bridge: setupBridge(snapshot({ installed: ["chrome"] })) }, async (setup) => {
      await openByLink(setup);
      const scenes = [];
      for (let step = 0; step < 3; step += 1) {
        scenes.push(await setup.page.evaluate(() => {
          const art = document.getElementById("guideArt");
          const amber = art.querySelector('[stroke="#f0b429"]');
          return {
            highlight: [amber.getAttribute("x"), amber.getAttribute("y")],
            texts: [...art.querySelectorAll("text")].map((text) => text.textContent).slice(2),
          };
        }));
        if (step < 2) await setup.page.click("#guideNext");
      }
      assert.deepEqual(scenes.map((scene) => scene.highlight), [["63", "8"], ["284", "46"], ["18", "74"]]);
      assert.ok(scenes[0].texts.includes("Extensions  ·  Details  ·  Updates"));
      assert.ok(scenes[1].texts.includes("Loaded unpacked  ·  v4.1.1"));
      assert.ok(scenes[2].texts.includes("This PC  >  Corvane Stable  >  extension"));
    });
  });

  it("starts the folder dialog's path where the desktop's own dialog starts", async () => {
    for (const [platform, path] of [
      [undefined, "This PC  >  Corvane Stable  >  extension"],
      ["windows", "This PC  >  Corvane Stable  >  extension"],
      ["linux", "Computer  >  Corvane Stable  >  extension"],
    ]) {
      const bridge = { ...setupBridge(snapshot({ installed: ["chrome"] })), platform };
      await withPage(suite, { page: "setup", bridge }, async (setup) => {
        await openByLink(setup);
        await setup.page.click("#guideNext");
        await setup.page.click("#guideNext");
        const texts = await setup.page.locator("#guideArt text").allTextContents();
        assert.ok(texts.includes(path), `${platform ?? "no platform"}: ${path}`);
        assert.ok(!texts.some((text) => text.includes(platform === "linux" ? "This PC" : "Computer")));
      });
    }
  });
});
