import { describe, it, before, after } from "node:test";
import assert from "node:assert/strict";
import { startSuite, withPage, audit, screenshot } from "./harness.mjs";
import { ok, err, hold } from "./bridge.mjs";

const DEFAULT_TITLE = "Download started";
const DEFAULT_BODY = "Preparing your video…";

let suite;
before(async () => {
  suite = await startSuite();
});
after(() => suite?.close());

const texts = (page) => page.evaluate(() => [
  document.getElementById("title").textContent,
  document.getElementById("body").textContent,
]);

// The card's entrance animation as it runs now, kept on window so a later
// look can tell whether it was replaced.
const entrance = (page, keep) => page.evaluate((name) => {
  const animation = document.getAnimations().find((a) => a.animationName === "card-in") ?? null;
  if (name) window[name] = animation;
  return animation ? animation.playState : null;
}, keep);

describe("toast", () => {
  it("shows the stored payload at load, then each event's payload", async () => {
    const bridge = { responses: { toast_payload: [ok({ title: "Download started", body: "The browser download starts on its own." })] } };
    await withPage(suite, { page: "toast", bridge, shots: true }, async (toast) => {
      assert.deepEqual(await texts(toast.page), ["Download started", "The browser download starts on its own."]);
      await toast.page.mouse.move(0, 0);
      await screenshot(toast.page, "toast");
      assert.deepEqual(await audit(toast.page), []);

      await toast.emit("toast", { title: "Download started", body: "Second video" });
      assert.deepEqual(await texts(toast.page), ["Download started", "Second video"]);
    });
  });

  const START_CASES = [
    ["a payload of none", ok(null)],
    ["a failed request", err("no payload")],
    ["a payload that is not an object", ok("Download started")],
  ];
  for (const [name, outcome] of START_CASES) {
    it(`keeps the markup's texts after ${name} at load and still listens`, async () => {
      await withPage(suite, { page: "toast", bridge: { responses: { toast_payload: [outcome] } } }, async (toast) => {
        assert.deepEqual(await texts(toast.page), [DEFAULT_TITLE, DEFAULT_BODY]);
        await toast.emit("toast", { title: "Later", body: "Still heard" });
        assert.deepEqual(await texts(toast.page), ["Later", "Still heard"]);
      });
    });
  }

  it("listens only once the stored payload has been read", async () => {
    await withPage(suite, { page: "toast", bridge: { responses: { toast_payload: [hold()] } } }, async (toast) => {
      const listeners = () => toast.page.evaluate(() => window.__bridge.listenerCount("toast"));
      assert.equal(await listeners(), 0);
      await toast.release("toast_payload", ok({ title: "Stored", body: "" }));
      assert.equal(await listeners(), 1);
      assert.deepEqual(await texts(toast.page), ["Stored", DEFAULT_BODY]);
    });
  });

  it("falls back to the default texts for empty, missing or mistyped fields and never injects markup", async () => {
    const cases = [
      [{ title: "", body: "" }, [DEFAULT_TITLE, DEFAULT_BODY]],
      [{}, [DEFAULT_TITLE, DEFAULT_BODY]],
      [{ title: 7, body: null }, [DEFAULT_TITLE, DEFAULT_BODY]],
      [{ title: "Custom", body: ["x"] }, ["Custom", DEFAULT_BODY]],
      [{ title: "<b>x</b>", body: "<img src=x onerror=alert(1)>" }, ["<b>x</b>", "<img src=x onerror=alert(1)>"]],
    ];
    await withPage(suite, { page: "toast", bridge: {} }, async (toast) => {
      for (const [payload, shown] of cases) {
        await toast.emit("toast", { title: "Previous", body: "Previous" });
        await toast.emit("toast", payload);
        assert.deepEqual(await texts(toast.page), shown, JSON.stringify(payload));
      }
      assert.equal(await toast.page.locator("#card b, #card img").count(), 0);

      // No payload at all leaves the texts alone.
      await toast.emit("toast", null);
      assert.deepEqual(await texts(toast.page), ["<b>x</b>", "<img src=x onerror=alert(1)>"]);
    });
  });

  it("restarts the entrance for a notification that arrives during the previous one", async () => {
    await withPage(suite, { page: "toast", bridge: {} }, async (toast) => {
      await toast.emit("toast", { title: "First", body: "One" });
      assert.equal(await entrance(toast.page, "first"), "running");
      await toast.emit("toast", { title: "Second", body: "Two" });
      assert.equal(await entrance(toast.page), "running");
      const replaced = await toast.page.evaluate(() => {
        const now = document.getAnimations().find((a) => a.animationName === "card-in");
        return now !== window.first && window.first.playState === "idle";
      });
      assert.ok(replaced);
      assert.deepEqual(await texts(toast.page), ["Second", "Two"]);
      assert.ok(await toast.page.evaluate(() => document.body.classList.contains("is-in")));
    });
  });

  it("plays no entrance under reduced motion", async () => {
    await withPage(suite, { page: "toast", bridge: {}, reducedMotion: true }, async (toast) => {
      await toast.emit("toast", { title: "Quiet", body: "No motion" });
      assert.equal(await toast.page.evaluate(() => document.getAnimations().length), 0);
      const opacity = await toast.page.locator("#card").evaluate((card) => getComputedStyle(card).opacity);
      assert.equal(opacity, "1");
    });
  });

  it("sends one dismissal per click, wherever the card is clicked, and ignores a failure", async () => {
    const bridge = { responses: { dismiss_toast: [err("gone")] } };
    await withPage(suite, { page: "toast", bridge }, async (toast) => {
      for (const target of ["#close", "#title", ".icon", "#card"]) {
        const before = await toast.count("dismiss_toast");
        await toast.page.click(target);
        assert.equal(await toast.count("dismiss_toast"), before + 1, target);
      }
      assert.deepEqual((await toast.calls("dismiss_toast"))[0], { name: "dismiss_toast" });
    });
  });

  it("cuts a long body after two lines and lets a long title wrap", async () => {
    await withPage(suite, { page: "toast", bridge: {} }, async (toast) => {
      await toast.emit("toast", {
        title: "A title long enough to need a second line in this small card",
        body: "A body that goes on and on ".repeat(10),
      });
      const shape = await toast.page.evaluate(() => {
        const lines = (el) => Math.round(el.clientHeight / parseFloat(getComputedStyle(el).lineHeight));
        const body = document.getElementById("body");
        return {
          titleLines: lines(document.getElementById("title")),
          bodyLines: lines(body),
          bodyCut: body.scrollHeight > body.clientHeight,
        };
      });
      assert.ok(shape.titleLines >= 2, "title wraps");
      assert.deepEqual([shape.bodyLines, shape.bodyCut], [2, true]);
    });
  });

  it("works without a bridge", async () => {
    await withPage(suite, { page: "toast", bridge: null }, async (toast) => {
      assert.deepEqual(await texts(toast.page), [DEFAULT_TITLE, DEFAULT_BODY]);
      await toast.page.click("#close");
    });
  });
});
