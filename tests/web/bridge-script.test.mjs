// The hub's real bridge script (src/shell/common) in Chromium, once over each back-end's
// transport: WebView2's web messages, where answers find their request by id, and the port that
// the hub's module in WebKit's page process gives the page. The native side is played by the test.
import { describe, it, before, after } from "node:test";
import assert from "node:assert/strict";
import { readFile } from "node:fs/promises";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { startSuite } from "./harness.mjs";

const COMMON = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../src/shell/common");
// As the shell builds it: bridge.js, then its call with the transport and the page texts' JSON.
const TEXTS = { lang: "de", dir: "ltr", messages: { "toast.title": "Download gestartet", "popup.quit": "Beenden" } };
const script = async (transport, texts = JSON.stringify(TEXTS)) =>
  (await readFile(path.join(COMMON, "bridge.js"), "utf8")) +
  "(" +
  (await readFile(path.join(COMMON, `transport_${transport}.js`), "utf8")) +
  ",\n" +
  texts +
  ");\n";

// Stand-ins for what each engine gives the page. Every message the page sends is recorded in
// window.__sent; window.__answer(value) plays the hub's answer or event.
const ENGINES = {
  webview2: () => {
    const listeners = [];
    window.__sent = [];
    window.chrome = {
      webview: {
        postMessage: (message) => window.__sent.push(message),
        addEventListener: (type, listener) => type === "message" && listeners.push(listener),
      },
    };
    window.__answer = (value) => listeners.forEach((listener) => listener({ data: value }));
  },
  webkit: () => {
    // The hub's page-process module: a port with send, listen and drag.
    const waiting = [];
    let receiver = null;
    window.__sent = [];
    window.__brenvikHubPort = {
      send: (text, onAnswer, onFailure) => {
        window.__sent.push(text);
        waiting.push({ onAnswer, onFailure });
      },
      listen: (receive) => {
        receiver = receive;
      },
      drag: () => window.__sent.push({ drag: true }),
    };
    // An answer goes to the oldest waiting call's callbacks, as its reply would; events go to the
    // function the bridge listens with.
    window.__answer = (value) => {
      if (value && typeof value.event === "string") {
        receiver(JSON.stringify(value));
      } else if (value && value.fail) {
        waiting.shift().onFailure(value.fail);
      } else {
        waiting.shift().onAnswer(JSON.stringify(value));
      }
    };
  },
};

let suite;
before(async () => {
  suite = await startSuite();
});
after(() => suite?.close());

// setup: what the engine gives the page, by default the engine's stand-in above.
async function withBridge(engine, fn, setup = ENGINES[engine], texts = undefined) {
  const context = await suite.browser.newContext();
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (error) => errors.push(error.message));
  try {
    await page.setContent('<div id="bar" data-drag-region style="height: 40px"><button id="close">x</button></div>');
    await page.evaluate(setup);
    await page.evaluate(await script(engine, texts));
    await fn(page);
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
}

for (const engine of Object.keys(ENGINES)) {
  describe(`bridge over ${engine}`, () => {
    it("sends each call with its own id and settles it with its answer", async () => {
      await withBridge(engine, async (page) => {
        await page.evaluate(() => {
          window.__results = [];
          window.hub.invoke("toast_payload").then((value) => window.__results.push(["ok", value]));
          window.hub
            .invoke("set_autostart", { enabled: true })
            .then(null, (message) => window.__results.push(["err", message]));
        });
        const sent = (await page.evaluate(() => window.__sent)).map((text) => JSON.parse(text));
        assert.deepEqual(sent, [
          { id: 1, name: "toast_payload", args: {} },
          { id: 2, name: "set_autostart", args: { enabled: true } },
        ]);
        await page.evaluate(() => {
          window.__answer({ id: 1, ok: true, value: { title: "Download started", body: "" } });
          window.__answer({ id: 2, ok: false, error: "Could not enable autostart: denied" });
        });
        await page.waitForFunction(() => window.__results.length === 2);
        assert.deepEqual(await page.evaluate(() => window.__results), [
          ["ok", { title: "Download started", body: "" }],
          ["err", "Could not enable autostart: denied"],
        ]);
      });
    });

    it("hands events to every listener, keeping early ones for the first listener", async () => {
      await withBridge(engine, async (page) => {
        await page.evaluate(() => window.__answer({ event: "toast", payload: { title: "early" } }));
        const seen = await page.evaluate(async () => {
          const got = [];
          window.hub.listen("toast", (payload) => got.push(["a", payload.title]));
          await new Promise((resolve) => setTimeout(resolve, 0));
          window.hub.listen("toast", (payload) => got.push(["b", payload.title]));
          window.__answer({ event: "toast", payload: { title: "later" } });
          window.__answer({ event: "tray-menu-opened", payload: true });
          return got;
        });
        assert.deepEqual(seen, [
          ["a", "early"],
          ["a", "later"],
          ["b", "later"],
        ]);
      });
    });

    it("asks for a window drag from a drag region, not from a button inside it", async () => {
      await withBridge(engine, async (page) => {
        await page.click("#close");
        assert.deepEqual(await page.evaluate(() => window.__sent), []);
        await page.mouse.move(200, 30);
        await page.mouse.down();
        await page.mouse.up();
        const sent = await page.evaluate(() => window.__sent);
        assert.deepEqual(sent, [{ drag: true }]);
      });
    });
  });
}

describe("bridge over webview2", () => {
  it("ignores answers for no waiting call and unreadable messages", async () => {
    await withBridge("webview2", async (page) => {
      const outcome = await page.evaluate(async () => {
        const call = window.hub.invoke("companion_status_command");
        window.__answer({ id: 99, ok: true, value: "stray" });
        window.__answer("not json");
        window.__answer(null);
        window.__answer({ id: 1, ok: true, value: "mine" });
        return call;
      });
      assert.equal(outcome, "mine");
    });
  });
});

describe("bridge over webkit", () => {
  it("rejects a call whose message the engine refused, with its message", async () => {
    await withBridge("webkit", async (page) => {
      const outcome = await page.evaluate(async () => {
        const call = window.hub.invoke("quit_app").then(null, (message) => ["err", message]);
        window.__answer({ fail: "This page may not call the hub." });
        return call;
      });
      assert.deepEqual(outcome, ["err", "This page may not call the hub."]);
    });
  });

  it("takes the port out of the page's reach, and without one rejects every call", async () => {
    await withBridge("webkit", async (page) => {
      assert.equal(await page.evaluate(() => "__brenvikHubPort" in window), false);
    });
    await withBridge(
      "webkit",
      async (page) => {
        const outcome = await page.evaluate(() => window.hub.invoke("quit_app").then(null, (message) => message));
        assert.equal(outcome, "The hub's page module is missing. Reinstall the hub.");
      },
      () => {},
    );
  });
});

describe("bridge platform", () => {
  it("names each back-end's desktop in a hub.platform the page cannot change", async () => {
    for (const [engine, platform] of [["webview2", "windows"], ["webkit", "linux"]]) {
      await withBridge(engine, async (page) => {
        const seen = await page.evaluate(() => {
          "use strict";
          let refused = false;
          try {
            window.hub.platform = "other";
          } catch {
            refused = true;
          }
          return [window.hub.platform, refused];
        });
        assert.deepEqual(seen, [platform, true], engine);
      });
    }
  });
});

describe("bridge texts", () => {
  it("gives the page the texts it was built with, frozen", async () => {
    await withBridge("webview2", async (page) => {
      const seen = await page.evaluate(() => {
        "use strict";
        const texts = window.hub.texts;
        const refused = [];
        for (const change of [
          () => { texts.lang = "fr"; },
          () => { texts.messages["popup.quit"] = "Quitter"; },
          () => { texts.messages.added = "x"; },
          () => { window.hub.texts = {}; },
        ]) {
          try {
            change();
          } catch {
            refused.push(true);
          }
        }
        return { lang: texts.lang, dir: texts.dir, messages: { ...texts.messages }, refused: refused.length };
      });
      assert.deepEqual(seen, { ...TEXTS, refused: 4 });
    });
  });

  const SHAPES = [
    ["right-to-left texts", '{"lang":"ar","dir":"rtl","messages":{"popup.quit":"إنهاء"}}',
      { lang: "ar", dir: "rtl", messages: { "popup.quit": "إنهاء" } }],
    ["no texts at all", "", { lang: "en", dir: "ltr", messages: {} }],
    ["texts of the wrong shape", '{"lang":7,"dir":"up","messages":{"a":"x","b":3}}',
      { lang: "en", dir: "ltr", messages: { a: "x" } }],
  ];
  for (const [name, json, expected] of SHAPES) {
    it(`reads ${name}`, async () => {
      await withBridge("webkit", async (page) => {
        const seen = await page.evaluate(() => ({ ...window.hub.texts, messages: { ...window.hub.texts.messages } }));
        assert.deepEqual(seen, expected);
      }, ENGINES.webkit, json);
    });
  }
});
