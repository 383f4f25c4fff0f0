// Layout checks for a page in its fixed window, on the boxes the engine laid out: every text
// shows whole, inside the window and inside every box that clips it; and every text a user sees
// or hears came from the catalogue (in the pseudo-language: it carries the markers).
import { PSEUDO_CLOSE, PSEUDO_OPEN } from "./texts.mjs";

/**
 * The faults of the page's layout as lines "<element>: <what>": a text (or a part of it) outside
 * the window, outside a box that clips it, or cut by its own box (an ellipsis, a clamp). Hidden
 * elements are skipped. mayCut lists selectors of elements whose text is meant to be cut when it
 * is too long (a message of the native side, with its whole text as a tooltip).
 */
export function layoutFaults(page, { mayCut = [] } = {}) {
  return page.evaluate((cuttable) => {
    const faults = [];
    const slack = 0.5;
    const name = (element) => {
      const id = element.id ? "#" + element.id : "";
      const classes = typeof element.className === "string" && element.className ? "." + element.className.trim().split(/\s+/).join(".") : "";
      return element.tagName.toLowerCase() + id + classes;
    };
    const short = (text) => JSON.stringify(text.length > 40 ? text.slice(0, 40) + "…" : text);
    // A text's box is as tall as its font's ascent and descent, which may reach past a tight
    // line height without any glyph being cut; upright, its middle half has to be inside.
    const inside = (rect, box) => {
      const quarter = rect.height / 4;
      return rect.left >= box.left - slack && rect.right <= box.right + slack &&
        rect.top + quarter >= box.top - slack && rect.bottom - quarter <= box.bottom + slack;
    };
    const clips = (style) => style.overflowX !== "visible" || style.overflowY !== "visible";
    const mayBeCut = (element) => cuttable.some((selector) => element.closest(selector));
    const view = { left: 0, top: 0, right: window.innerWidth, bottom: window.innerHeight };

    // The box inside an element's border, where it clips what overflows.
    const clipBox = (element) => {
      const rect = element.getBoundingClientRect();
      const style = getComputedStyle(element);
      const left = rect.left + parseFloat(style.borderLeftWidth);
      const top = rect.top + parseFloat(style.borderTopWidth);
      return { left, top, right: left + element.clientWidth, bottom: top + element.clientHeight };
    };

    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    const seen = new Set();
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const text = node.textContent.trim();
      const element = node.parentElement;
      if (!text || !element || element.closest("script, style, [hidden]")) continue;
      const style = getComputedStyle(element);
      if (style.visibility !== "visible" || element.getClientRects().length === 0) continue;
      if (mayBeCut(element)) continue;
      const range = document.createRange();
      range.selectNodeContents(node);
      const rects = [...range.getClientRects()].filter((rect) => rect.width > 0 && rect.height > 0);
      const report = (what) => {
        const line = name(element) + ": " + short(text) + " " + what;
        if (!seen.has(line)) faults.push(line);
        seen.add(line);
      };
      if (rects.some((rect) => !inside(rect, view))) report("reaches outside the window");
      for (let box = element; box && box !== document.documentElement; box = box.parentElement) {
        const boxStyle = getComputedStyle(box);
        if (!clips(boxStyle)) continue;
        const clip = clipBox(box);
        if (rects.some((rect) => !inside(rect, clip))) report("is cut by " + name(box));
        // Upright, a font whose ascent and descent exceed the line height overflows by a few
        // pixels without a cut; a clamped line overflows by a whole line.
        const line = parseFloat(boxStyle.lineHeight) || parseFloat(boxStyle.fontSize) * 1.2;
        if (box.scrollWidth > box.clientWidth + 1 || box.scrollHeight > box.clientHeight + line / 2) {
          report("overflows " + name(box));
        }
      }
    }
    return faults;
  }, mayCut);
}

/**
 * Every text of the page a user sees or hears (rendered text, the title, tooltips and
 * accessible names) that is not wholly made of pseudo-language texts and the given values (what
 * the fixture had the native side send): a text the catalogue did not give.
 */
export function unmarkedTexts(page, values = []) {
  return page.evaluate(([open, close, known]) => {
    const leftover = (text) => {
      let rest = text;
      for (;;) {
        const start = rest.indexOf(open);
        const end = start < 0 ? -1 : rest.indexOf(close, start);
        if (end < 0) break;
        rest = rest.slice(0, start) + " " + rest.slice(end + close.length);
      }
      for (const value of known) if (value) rest = rest.split(value).join(" ");
      return rest.replace(/[\p{P}\p{S}\s]/gu, "");
    };
    const found = [];
    const check = (where, text) => {
      if (text && leftover(text) !== "") found.push(where + ": " + JSON.stringify(text));
    };
    check("title", document.title);
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const element = node.parentElement;
      if (!element || element.closest("script, style, [hidden]") || element.getClientRects().length === 0) continue;
      check("text of " + (element.id || element.className || element.tagName), node.textContent.trim());
    }
    for (const element of document.querySelectorAll("[title], [aria-label], [alt], [placeholder], [aria-description]")) {
      for (const attribute of ["title", "aria-label", "alt", "placeholder", "aria-description"]) {
        if (element.hasAttribute(attribute)) check(attribute + " of " + (element.id || element.className), element.getAttribute(attribute));
      }
    }
    return found;
  }, [PSEUDO_OPEN, PSEUDO_CLOSE, values]);
}

/**
 * Where an element sits across the window: its left and right edges' distance from the window's
 * left edge, as a share of the window's width (0 at the left, 1 at the right). A mirrored page
 * puts an element at [1 - right, 1 - left] of where the left-to-right page puts it.
 */
export function horizontalPlace(page, selector) {
  return page.locator(selector).first().evaluate((element) => {
    const rect = element.getBoundingClientRect();
    return [rect.left / window.innerWidth, rect.right / window.innerWidth];
  });
}
