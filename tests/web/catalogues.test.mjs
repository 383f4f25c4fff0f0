// The catalogues in web/messages, read as the native side reads them: every language has every
// English key with the same placeholders, in the same section, no empty text, every plural form
// its language uses, and its direction.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { LANGUAGES, parseCatalogue, pluralBase, pseudo, readCatalogue } from "./texts.mjs";

const english = readCatalogue("en");
const OTHERS = LANGUAGES.filter((tag) => tag !== "en");
const RIGHT_TO_LEFT = new Set(["ar"]);

const placeholders = (text) => [...new Set(text.match(/\{[A-Za-z0-9_]+\}/g) ?? [])].sort();

// The plural families of a catalogue: base key → the categories it has a form for.
function plurals(messages) {
  const families = new Map();
  for (const key of Object.keys(messages)) {
    const base = pluralBase(key);
    if (base === null) continue;
    if (!families.has(base)) families.set(base, new Set());
    families.get(base).add(key.slice(base.length + 1));
  }
  return families;
}

describe("the English catalogue", () => {
  it("reads without a problem, has its name and direction, and texts in every key", () => {
    assert.deepEqual(english.problems, []);
    assert.equal(english.properties.direction, "ltr");
    assert.equal(english.properties.name, "English");
    assert.ok(Object.keys(english.messages).length > 0);
    for (const [key, text] of Object.entries(english.messages)) assert.notEqual(text, "", key);
    for (const [base, forms] of plurals(english.messages)) {
      assert.deepEqual([...forms].sort(), ["one", "other"], base);
    }
  });

  it("holds the texts of the tray popup and the toast in their section", () => {
    const own = Object.keys(english.messages).filter((key) => /^(popup|toast|page)\./.test(key));
    assert.ok(own.length > 0);
    for (const key of own) assert.equal(english.sections[key], "the tray popup and the toast", key);
  });
});

describe("every other catalogue", () => {
  for (const tag of OTHERS) {
    it(`${tag}: has every English key as English has it`, () => {
      const own = readCatalogue(tag);
      assert.deepEqual(own.problems, [], "lines it could not read");
      assert.equal(own.properties.direction, RIGHT_TO_LEFT.has(tag) ? "rtl" : "ltr", "@direction");
      assert.ok(own.properties.name, "@name");

      const faults = [];
      const rules = new Intl.PluralRules(tag);
      const categories = rules.resolvedOptions().pluralCategories;
      // The forms a count of things up to a thousand takes; French's "many" (for millions) may
      // fall back to .other, Russian's "few" may not.
      const counted = new Set(Array.from({ length: 1001 }, (_, n) => rules.select(n)));
      const ownPlurals = plurals(own.messages);
      for (const [key, text] of Object.entries(english.messages)) {
        const base = pluralBase(key);
        if (base !== null) {
          const forms = ownPlurals.get(base);
          if (!forms) faults.push(`${base}: no plural forms`);
          else if (!forms.has("other")) faults.push(`${base}: no .other`);
          if (forms?.has("other") && placeholders(own.messages[base + ".other"]).join() !== placeholders(english.messages[base + ".other"]).join()) {
            faults.push(`${base}.other: placeholders ${placeholders(own.messages[base + ".other"])} for ${placeholders(text)}`);
          }
          continue;
        }
        if (!Object.hasOwn(own.messages, key)) {
          faults.push(`${key}: missing`);
          continue;
        }
        if (own.sections[key] !== english.sections[key]) faults.push(`${key}: in section "${own.sections[key]}", not "${english.sections[key]}"`);
        if (placeholders(own.messages[key]).join() !== placeholders(text).join()) {
          faults.push(`${key}: placeholders ${placeholders(own.messages[key])} for ${placeholders(text)}`);
        }
      }
      for (const [key, text] of Object.entries(own.messages)) {
        if (text === "") faults.push(`${key}: empty`);
        const base = pluralBase(key);
        if (base === null && !Object.hasOwn(english.messages, key)) faults.push(`${key}: not an English key`);
        if (base !== null && !Object.hasOwn(english.messages, base + ".other")) faults.push(`${key}: a plural English does not have`);
      }
      for (const [base, forms] of ownPlurals) {
        for (const form of forms) if (!categories.includes(form)) faults.push(`${base}.${form}: ${tag} has no "${form}"`);
        for (const category of counted) if (!forms.has(category)) faults.push(`${base}: no .${category}, which ${tag} uses`);
        for (const form of forms) {
          const found = placeholders(own.messages[base + "." + form]);
          if (found.some((name) => name !== "{count}" && !placeholders(english.messages[base + ".other"] ?? "").includes(name))) {
            faults.push(`${base}.${form}: placeholders ${found}`);
          }
        }
      }
      assert.deepEqual(faults, []);
    });
  }
});

describe("catalogue reading", () => {
  it("reads keys, properties, notes, escapes and sections as the native side does", () => {
    const read = parseCatalogue([
      "# a note = not a text",
      "@direction = rtl",
      "",
      "# == one ==",
      "a.b =   spaced text  ",
      "c = two\\nlines and a \\\\n backslash",
      "d = x = y",
      "# (end of section)",
      "e.f = outside",
      "Bad Key = x",
      "no separator",
      "a.b = again",
    ].join("\n"));
    assert.deepEqual(read.properties, { direction: "rtl" });
    assert.deepEqual(read.messages, { "a.b": "spaced text", c: "two\nlines and a \\n backslash", d: "x = y", "e.f": "outside" });
    assert.deepEqual(read.sections, { "a.b": "one", c: "one", d: "one", "e.f": null });
    assert.equal(read.problems.length, 3);
  });

  it("makes pseudo-texts that are marked, longer, accented, and keep their placeholders", () => {
    const cases = [
      ["Start companion", /^⟦Šţáŕţ çóɱþáñíóñ.+⟧$/u],
      ["v{version}", /^⟦ṽ\{version\}.⟧$/u],
      ["{count} files in {folder}\nnext", /^⟦\{count\} ƒíļéš íñ \{folder\}\nñéẋţ.+⟧$/u],
    ];
    for (const [text, shape] of cases) {
      const made = pseudo(text);
      assert.match(made, shape, text);
      // About 40 % more letters than the English text, placeholders and spaces not counted.
      const letters = (value) => value.replace(/\{[a-z]+\}|[\s⟦⟧]/g, "").length;
      assert.ok(letters(made) >= letters(text) * 1.35, text + ": longer");
    }
  });
});

