// The page texts as the hub hands them to a page (window.hub.texts), built from the catalogue
// files in web/messages the way the native side reads them, and the tests' pseudo-language.
import { readFileSync, readdirSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

export const MESSAGES_DIR = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../web/messages");

// Every catalogue beside en.txt, by its tag.
export const LANGUAGES = readdirSync(MESSAGES_DIR)
  .filter((name) => name.endsWith(".txt"))
  .map((name) => name.slice(0, -".txt".length))
  .sort((a, b) => (a === "en" ? -1 : b === "en" ? 1 : a.localeCompare(b)));

export const PLURAL_CATEGORIES = ["zero", "one", "two", "few", "many", "other"];
const KEY = /^[a-z0-9_.-]+$/;
const SECTION = /^# == (.+) ==$/;
const SECTION_END = "# (end of section)";

function unescape(text) {
  return text.replace(/\\(\\|n)/g, (whole, escaped) => (escaped === "n" ? "\n" : "\\"));
}

/**
 * One catalogue file's lines: its properties (@name, @direction), its texts by key (escapes
 * turned into characters), the section each key was written in, and the lines it could not read.
 */
export function parseCatalogue(source) {
  const properties = {};
  const messages = {};
  const sections = {};
  const problems = [];
  let section = null;
  source.split("\n").forEach((raw, index) => {
    const line = raw.trim();
    if (line === "") return;
    if (line.startsWith("#")) {
      const opened = SECTION.exec(line);
      if (opened) section = opened[1];
      else if (line === SECTION_END) section = null;
      return;
    }
    const split = line.indexOf(" = ");
    if (split < 0) {
      problems.push(`line ${index + 1}: no " = " in ${JSON.stringify(line)}`);
      return;
    }
    const name = line.slice(0, split).trim();
    const text = unescape(line.slice(split + 3).trim());
    if (name.startsWith("@")) {
      properties[name.slice(1)] = text;
    } else if (!KEY.test(name)) {
      problems.push(`line ${index + 1}: a key of other characters: ${JSON.stringify(name)}`);
    } else if (Object.hasOwn(messages, name)) {
      problems.push(`line ${index + 1}: ${name} a second time`);
    } else {
      messages[name] = text;
      sections[name] = section;
    }
  });
  return { properties, messages, sections, problems };
}

export function readCatalogue(tag) {
  return parseCatalogue(readFileSync(path.join(MESSAGES_DIR, tag + ".txt"), "utf8"));
}

/** The key a plural form belongs to ("a.b" for "a.b.few"), or null for a key of no plural. */
export function pluralBase(key) {
  const dot = key.lastIndexOf(".");
  return dot > 0 && PLURAL_CATEGORIES.includes(key.slice(dot + 1)) ? key.slice(0, dot) : null;
}

// English under the language: a key the language has takes its text; a plural the language has
// takes all its forms from it, none from English (English has no "few").
function merged(english, own) {
  const result = { ...english };
  for (const key of Object.keys(own)) {
    const base = pluralBase(key);
    if (base === null) continue;
    for (const category of PLURAL_CATEGORIES) delete result[base + "." + category];
  }
  return Object.assign(result, own);
}

const ACCENTED = Object.fromEntries(
  [..."abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"].map((letter, index) => [
    letter,
    [..."áƀçðéƒĝĥíĵķļɱñóþǫŕšţúṽŵẋýžÁƁÇÐÉƑĜĤÍĴĶĻṀÑÓÞǪŔŠŢÚṼŴẊÝŽ"][index],
  ]),
);
const PADDING = "ļóŕéɱ íþšúɱ ðóļóŕ šíţ áɱéţ çóñšéçţéţúŕ áðíþíšçíñĝ éļíţ ";
export const PSEUDO_OPEN = "⟦";
export const PSEUDO_CLOSE = "⟧";

/**
 * The pseudo-language's text for an English one: accented letters, about 40 % longer, between
 * ⟦ and ⟧, its {name} placeholders and line breaks kept.
 */
export function pseudo(text) {
  const parts = text.split(/(\{[A-Za-z0-9_]+\})/);
  let letters = 0;
  const body = parts
    .map((part, index) => {
      if (index % 2 === 1) return part;
      letters += part.replace(/\s/g, "").length;
      return [...part].map((character) => ACCENTED[character] ?? character).join("");
    })
    .join("");
  const extra = Math.max(1, Math.round(letters * 0.4));
  return PSEUDO_OPEN + body + PADDING.repeat(Math.ceil(extra / PADDING.length)).slice(0, extra) + PSEUDO_CLOSE;
}

export const PSEUDO = "pseudo";
// The tag the pseudo-language's page carries: English rules for plurals and numbers.
export const PSEUDO_TAG = "en-XA";

/** window.hub.texts for a catalogue tag, or for "pseudo". */
export function textsFor(tag) {
  const english = readCatalogue("en");
  if (tag === PSEUDO) {
    const messages = Object.fromEntries(Object.entries(english.messages).map(([key, text]) => [key, pseudo(text)]));
    return { lang: PSEUDO_TAG, dir: "ltr", messages };
  }
  const own = tag === "en" ? english : readCatalogue(tag);
  return {
    lang: tag,
    dir: own.properties.direction === "rtl" ? "rtl" : "ltr",
    messages: merged(english.messages, own.messages),
  };
}
