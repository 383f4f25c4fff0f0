// The pages' one way to the native side: `window.hub`, which the shell
// injects before any page script runs.

// A missing bridge behaves like a bridge whose every call fails without a
// message, so the page shows its fallback text.
export function invoke(name, args) {
  const hub = window.hub;
  if (!hub || typeof hub.invoke !== "function") return Promise.reject(undefined);
  try {
    return Promise.resolve(args === undefined ? hub.invoke(name) : hub.invoke(name, args));
  } catch (error) {
    return Promise.reject(error);
  }
}

// Without a bridge no event ever arrives.
export function listen(event, handler) {
  try {
    window.hub.listen(event, handler);
  } catch {
    // Nothing to listen to.
  }
}

// The desktop the hub runs on, for the words a page shows: "linux" or "windows". Without a
// bridge the page keeps its Windows words.
export function platform() {
  return window.hub?.platform === "linux" ? "linux" : "windows";
}

// A hidden window shows nothing, yet an endless animation keeps asking for frames. The class
// `is-hidden` on the root element lets a page's style sheet pause those while its document is
// hidden; shown again, they go on from where they stopped.
export function pauseWhileHidden() {
  const follow = () => document.documentElement.classList.toggle("is-hidden", document.hidden);
  document.addEventListener("visibilitychange", follow);
  follow();
}

// The engine's SVG code costs the page's process megabytes, and a hidden page draws nothing.
// Until a page is first shown, its SVG markup waits as text in data blocks
// (<script type="image/svg+xml">, which the engine neither parses nor runs) and drawings that
// need SVG wait here, the latest one per key; the first show puts both in place before the
// first frame.
const SVG_BLOCK = 'script[type="image/svg+xml"]';
const waitingDrawings = new Map();
let shownOnce = false;

function parseSvg(markup, context) {
  const range = document.createRange();
  range.selectNodeContents(context);
  return range.createContextualFragment(markup);
}

function showSvg() {
  shownOnce = true;
  for (const block of document.querySelectorAll(SVG_BLOCK)) {
    block.replaceWith(parseSvg(block.textContent, block.parentNode));
  }
  const drawings = [...waitingDrawings.values()];
  waitingDrawings.clear();
  for (const draw of drawings) draw();
}

// Call once, after the page's own elements exist.
export function holdSvgUntilShown() {
  if (!document.hidden) {
    showSvg();
    return;
  }
  const follow = () => {
    if (document.hidden) return;
    document.removeEventListener("visibilitychange", follow);
    showSvg();
  };
  document.addEventListener("visibilitychange", follow);
}

// Runs draw now on a page that has been shown, else at its first show; a later call with the
// same key replaces a drawing still waiting.
export function drawWhenShown(key, draw) {
  if (shownOnce) {
    draw();
    return;
  }
  waitingDrawings.set(key, draw);
}

// SVG markup as a node to insert: the drawing itself on a page that has been shown, else a
// data block that the first show replaces with it.
export function svgWhenShown(markup) {
  if (shownOnce) return parseSvg(markup, document.body);
  const block = document.createElement("script");
  block.type = "image/svg+xml";
  block.textContent = markup;
  return block;
}
