// web/texts.js in Chromium, over texts the test hands the page as the bridge does: placeholders,
// plural forms by the language's rules, numbers in the language's format, unknown keys, the
// document's language and direction, and applyTexts on markup.
import { describe, it, before, after } from "node:test";
import assert from "node:assert/strict";
import { startSuite } from "./harness.mjs";
import { installBridge } from "./bridge.mjs";

let suite;
before(async () => {
  suite = await startSuite();
});
after(() => suite?.close());

const PAGE = "/texts-check.html";
const MARKUP = `<!doctype html><html lang="en"><head><title data-t="doc.title"></title></head><body>
  <p id="plain" data-t="greeting"></p>
  <button id="named" data-t-aria-label="close" data-t-title="close.tip"><span data-t="close"></span></button>
  <input id="field" data-t-placeholder="field.hint">
  <p id="unknown" data-t="no.such.key"></p>
  <section id="later"><b data-t="greeting"></b></section>
</body></html>`;

// Opens the markup above at the pages' origin with the given texts and imports texts.js there.
async function withTexts(texts, fn) {
  const context = await suite.browser.newContext();
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (error) => errors.push(error.message));
  await page.route(suite.server.origin + PAGE, (route) => route.fulfill({ contentType: "text/html", body: MARKUP }));
  if (texts !== null) await page.addInitScript(installBridge, { texts });
  try {
    await page.goto(suite.server.origin + PAGE);
    await page.evaluate(async () => {
      window.texts = await import("/texts.js");
    });
    await fn(page);
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
}

const t = (page, key, values) => page.evaluate(([k, v]) => window.texts.t(k, v), [key, values]);

const RUSSIAN = {
  lang: "ru",
  dir: "ltr",
  messages: {
    "files.one": "{count} файл",
    "files.few": "{count} файла",
    "files.many": "{count} файлов",
    "files.other": "{count} файла",
    "size": "{size} из {total}",
    "where": "в папке {folder}",
  },
};

describe("texts.js", () => {
  it("picks the plural form by the language's rules and formats numbers for it", async () => {
    await withTexts(RUSSIAN, async (page) => {
      const cases = [
        [1, "1 файл"], [3, "3 файла"], [5, "5 файлов"], [11, "11 файлов"], [21, "21 файл"], [22, "22 файла"],
        [1.5, "1,5 файла"], [12345, "12\u00a0345 файлов"],
      ];
      for (const [count, shown] of cases) assert.equal(await t(page, "files", { count }), shown, String(count));
      assert.equal(await t(page, "size", { size: 1048576, total: "1 ГБ" }), "1\u00a0048\u00a0576 из 1 ГБ");
    });
  });

  it("takes the other form where a category has none, and the plain text without a count", async () => {
    const texts = { lang: "ar", dir: "rtl", messages: { "n.other": "{count} عناصر", "n.two": "عنصران", "plain": "نص" } };
    await withTexts(texts, async (page) => {
      assert.equal(await t(page, "n", { count: 2 }), "عنصران");
      // Arabic calls 0 "zero" and 3 "few": no such forms here, so the other one.
      const digit = (n) => page.evaluate((value) => new Intl.NumberFormat("ar").format(value), n);
      assert.equal(await t(page, "n", { count: 0 }), (await digit(0)) + " عناصر");
      assert.equal(await t(page, "n", { count: 3 }), (await digit(3)) + " عناصر");
      assert.equal(await t(page, "plain", { count: 3 }), "نص");
      assert.equal(await t(page, "n"), "n");
    });
  });

  it("leaves a placeholder without a value, shows strings as they are and gives unknown keys back", async () => {
    await withTexts(RUSSIAN, async (page) => {
      assert.equal(await t(page, "where", {}), "в папке {folder}");
      assert.equal(await t(page, "where", { folder: "C:\\Users\\{name}" }), "в папке C:\\Users\\{name}");
      assert.equal(await t(page, "where", { folder: null }), "в папке {folder}");
      for (const key of ["missing.key", "constructor", "__proto__", "toString"]) assert.equal(await t(page, key), key);
    });
  });

  it("marks the document with the language and its direction, and fills markup from data-t attributes", async () => {
    const texts = {
      lang: "ar",
      dir: "rtl",
      messages: { "doc.title": "العنوان", greeting: "مرحبًا", close: "إغلاق", "close.tip": "إغلاق النافذة", "field.hint": "اكتب هنا" },
    };
    await withTexts(texts, async (page) => {
      const read = () => page.evaluate(() => ({
        lang: document.documentElement.lang,
        dir: document.documentElement.dir,
        exported: [window.texts.lang, window.texts.dir],
        title: document.title,
        plain: document.getElementById("plain").textContent,
        label: document.getElementById("named").getAttribute("aria-label"),
        tip: document.getElementById("named").title,
        inner: document.querySelector("#named span").textContent,
        hint: document.getElementById("field").placeholder,
        unknown: document.getElementById("unknown").textContent,
        later: document.querySelector("#later b").textContent,
      }));
      const before = await read();
      assert.deepEqual([before.lang, before.dir, before.exported, before.title], ["ar", "rtl", ["ar", "rtl"], ""]);

      await page.evaluate(() => window.texts.applyTexts(document.getElementById("later")));
      assert.equal((await read()).later, "مرحبًا", "a part of the page");
      assert.equal((await read()).plain, "", "only that part");

      await page.evaluate(() => window.texts.applyTexts());
      assert.deepEqual(await read(), {
        lang: "ar", dir: "rtl", exported: ["ar", "rtl"], title: "العنوان", plain: "مرحبًا", label: "إغلاق",
        tip: "إغلاق النافذة", inner: "إغلاق", hint: "اكتب هنا", unknown: "no.such.key", later: "مرحبًا",
      });
    });
  });

  it("without texts shows every key as itself, in English's direction", async () => {
    await withTexts(null, async (page) => {
      await page.evaluate(() => window.texts.applyTexts());
      assert.deepEqual(await page.evaluate(() => [document.documentElement.lang, document.documentElement.dir, document.title]),
        ["en", "ltr", "doc.title"]);
      assert.equal(await t(page, "files", { count: 2 }), "files");
    });
  });

  it("reads a texts object of the wrong shape as no texts", async () => {
    await withTexts({ lang: 5, dir: "sideways", messages: { greeting: 7, close: "Close" } }, async (page) => {
      assert.deepEqual(await page.evaluate(() => [window.texts.lang, window.texts.dir]), ["en", "ltr"]);
      assert.equal(await t(page, "greeting"), "greeting");
      assert.equal(await t(page, "close"), "Close");
    });
  });
});
