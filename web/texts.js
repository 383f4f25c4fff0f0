// The pages' texts in the hub's language. The shell hands them over with the bridge, as
// window.hub.texts = { lang, dir, messages }: every key of the English catalogue, in the chosen
// language where it has the text, escapes already turned into characters, {name} placeholders
// left in. Importing this module marks the document with the language and its direction, so a
// page that calls applyTexts() from its own module never shows a text in the wrong language.

const supplied = window.hub?.texts;
const given = supplied !== null && typeof supplied === "object" ? supplied : {};

// Without texts (a page with no bridge) every key stands for itself, which a test finds.
const messages = given.messages !== null && typeof given.messages === "object" ? given.messages : {};

export const lang = typeof given.lang === "string" && given.lang !== "" ? given.lang : "en";
export const dir = given.dir === "rtl" ? "rtl" : "ltr";

document.documentElement.lang = lang;
document.documentElement.dir = dir;

// A tag the engine does not know (the tests' pseudo-language) takes the engine's own rules.
function localeOf(tag) {
  try {
    return Intl.getCanonicalLocales(tag)[0];
  } catch {
    return undefined;
  }
}

const locale = localeOf(lang);
const plurals = new Intl.PluralRules(locale);
const numbers = new Intl.NumberFormat(locale);

function has(key) {
  return Object.hasOwn(messages, key) && typeof messages[key] === "string";
}

function formatted(value) {
  return typeof value === "number" ? numbers.format(value) : String(value);
}

/**
 * The text of key with each {name} replaced by values.name (a number formatted for the
 * language). With a numeric values.count, a key that has plural forms (key.other, key.one, ...)
 * takes the form the language's plural rules choose for it, else key.other. An unknown key
 * gives the key itself; a placeholder without a value stays as it is.
 */
export function t(key, values = {}) {
  let text;
  if (typeof values.count === "number" && has(key + ".other")) {
    const form = key + "." + plurals.select(values.count);
    text = messages[has(form) ? form : key + ".other"];
  } else if (has(key)) {
    text = messages[key];
  } else {
    return key;
  }
  return text.replace(/\{([A-Za-z0-9_]+)\}/g, (whole, name) => {
    return Object.hasOwn(values, name) && values[name] !== undefined && values[name] !== null ? formatted(values[name]) : whole;
  });
}

const ATTRIBUTE_PREFIX = "data-t-";

function fill(element) {
  for (const attribute of [...element.attributes]) {
    if (attribute.name === "data-t") {
      element.textContent = t(attribute.value);
    } else if (attribute.name.startsWith(ATTRIBUTE_PREFIX)) {
      element.setAttribute(attribute.name.slice(ATTRIBUTE_PREFIX.length), t(attribute.value));
    }
  }
}

/**
 * Fills root and everything in it from the catalogue: data-t="key" sets an element's text
 * (the <title> element's too), data-t-<attribute>="key" sets that attribute (data-t-title,
 * data-t-aria-label, data-t-placeholder, data-t-alt, ...).
 */
export function applyTexts(root = document) {
  const elements = root.nodeType === Node.ELEMENT_NODE ? [root, ...root.querySelectorAll("*")] : root.querySelectorAll("*");
  for (const element of elements) {
    if (element.attributes.length > 0) fill(element);
  }
}
