// Browser setup window: lists the installed browsers, opens store listings or
// walks through the manual install, shows the extension folder and follows
// the extension's connection and the companion while it starts. The modal
// guide for manual installs lives here too.

import { drawWhenShown, holdSvgUntilShown, invoke, listen, pauseWhileHidden, platform, svgWhenShown } from "./hub.js";
import { applyTexts, dir, lang, t } from "./texts.js";

const ALERT_MS = 9000;
const CONNECT_POLL_MS = 2500;
const COMPANION_POLL_MS = 1200;
const COPIED_MS = 1400;
const ROW_SCROLL_DELAY_MS = 240;
const GUIDE_AUTO_DELAY_MS = 420;
const GUIDE_FOCUS_DELAY_MS = 60;
const PATH_LIMIT = 34;
const GUIDE_SEEN_KEY = "corvane.setup-guide-seen.v1";

const SVG_NS = "http://www.w3.org/2000/svg";

const BROWSERS = new Map([
  ["chrome", { short: "Chrome", logo: "logos/chrome.svg" }],
  ["chromium", { short: "Chromium", logo: "logos/chromium.svg" }],
  ["edge", { short: "Edge", logo: "logos/edge.svg" }],
  ["brave", { short: "Brave", logo: "logos/brave.svg" }],
  ["vivaldi", { short: "Vivaldi", logo: "logos/vivaldi.svg" }],
  ["opera", { short: "Opera", logo: "logos/opera.svg" }],
  ["firefox", { short: "Firefox", logo: "logos/firefox.svg" }],
]);

const STORE_NAMES = new Map([
  ["firefox", "setup.row.store.firefox"],
  ["edge", "setup.row.store.edge"],
]);

// Each look names its text's key; the texts are read when painted.
const COMPANION_LOOKS = new Map([
  ["running", { className: "is-ready", text: "setup.companion.ready" }],
  ["external", { className: "is-ready", text: "setup.companion.ready" }],
  ["starting", { className: "is-starting", text: "setup.companion.starting" }],
  ["error", { className: "is-off", text: "setup.companion.attention" }],
]);
// Its text names where to start the companion: the desktop's own word for the tray.
const COMPANION_OFF = { className: "is-off", text: "setup.companion.off", perDesktop: true };

// Constants the texts name: the loopback address Firefox asks about, its add-ons page, and how
// long a manual install takes.
const LOOPBACK = "127.0.0.1";
const FIREFOX_ADDONS = "about:addons";
const INSTALL_SECONDS = 20;
const STEP_COUNT = 3;
// The version the drawing of a loaded extension shows.
const DRAWN_VERSION = "4.1.1";

const GLYPHS = {
  chevron: "M6.5 9.5l5.5 5.5 5.5-5.5",
  external: "M13.5 5H19v5.5M19 5l-8 8M17 14v3.5A1.5 1.5 0 0 1 15.5 19h-9A1.5 1.5 0 0 1 5 17.5v-9A1.5 1.5 0 0 1 6.5 7H10",
};

const $ = (id) => document.getElementById(id);

const el = {
  app: $("app"),
  lede: $("lede"),
  caveat: $("caveat"),
  folderHint: $("folderHint"),
  closeButton: $("closeButton"),
  guideButton: $("guideButton"),
  alert: $("alert"),
  browserBlock: $("browserBlock"),
  browserCount: $("browserCount"),
  browserList: $("browserList"),
  extensionState: $("extensionState"),
  extensionStateText: $("extensionStateText"),
  browserEmpty: $("browserEmpty"),
  folderBlock: $("folderBlock"),
  extensionPath: $("extensionPath"),
  openFolder: $("openFolder"),
  copyPath: $("copyPath"),
  companion: $("companion"),
  companionText: $("companionText"),
  copyDiagnostics: $("copyDiagnostics"),
  doneButton: $("doneButton"),
  guide: $("guide"),
  guideKicker: $("guideKicker"),
  guideTitle: $("guideTitle"),
  guideClose: $("guideClose"),
  guideLede: $("guideLede"),
  guideBrowsers: $("guideBrowsers"),
  guideArt: $("guideArt"),
  guideCount: $("guideCount"),
  guideDots: $("guideDots"),
  guideStepTitle: $("guideStepTitle"),
  guideStepDetail: $("guideStepDetail"),
  guideActions: $("guideActions"),
  guideNote: $("guideNote"),
  guideSkip: $("guideSkip"),
  guidePrev: $("guidePrev"),
  guideNext: $("guideNext"),
};

const state = {
  snapshot: null,
  open: new Set(),
  alertTimer: null,
  companionTimer: null,
  connectTimer: null,
  guideAutoShown: false,
  guideBrowserId: null,
  guideStep: 0,
  guideLastFocus: null,
};

let copiedTimer = null;
const noteTimers = new WeakMap();
let diagnosticsTimer = null;
// A load is under way: opening the window then waits for it rather than loading again.
let loading = false;

// ---------------------------------------------------------------- bridge

function errorText(error) {
  if (typeof error === "string" && error !== "") return error;
  if (error !== null && typeof error === "object" && typeof error.message === "string" && error.message !== "") {
    return error.message;
  }
  return t("page.error.fallback");
}

async function run(name, args) {
  try {
    await invoke(name, args);
    return true;
  } catch (error) {
    showAlert(errorText(error));
    return false;
  }
}

// ---------------------------------------------------------------- model

const isObject = (value) => value !== null && typeof value === "object" && !Array.isArray(value);
const textOf = (value) => (typeof value === "string" ? value : "");

// The native side owns the snapshot's shape; anything missing or mistyped
// reads as absent so the page falls back instead of failing.
function readBrowsers(list) {
  if (!Array.isArray(list)) return [];
  const seen = new Set();
  const browsers = [];
  for (const item of list) {
    if (!isObject(item)) continue;
    const id = textOf(item.id);
    if (id === "" || seen.has(id)) continue;
    seen.add(id);
    browsers.push({
      id,
      name: textOf(item.name) || BROWSERS.get(id)?.short || id,
      installed: item.installed === true,
      family: textOf(item.family),
      storeReady: item.storeReady === true,
      extensionsUrl: textOf(item.extensionsUrl),
    });
  }
  return browsers;
}

// The two fields of the extension's connection. The hidden page polls for as long as the hub runs
// without the extension, so a poll reads only these and the browser list.
function readConnection(raw) {
  const snapshot = isObject(raw) ? raw : {};
  return {
    extensionConnected: snapshot.extensionConnected === true,
    extensionVersion: textOf(snapshot.extensionVersion),
  };
}

const readCompanion = (raw) => (isObject(raw) && isObject(raw.companion) ? raw.companion : null);

function readSnapshot(raw) {
  const snapshot = isObject(raw) ? raw : {};
  return {
    browsers: readBrowsers(snapshot.browsers),
    extensionPath: textOf(snapshot.extensionPath),
    ...readConnection(snapshot),
    companion: readCompanion(snapshot),
  };
}

// The installed browsers as the block shows them, to tell whether a poll brings other ones.
const installedKey = (browsers) =>
  JSON.stringify(browsers.filter((b) => b.installed).map((b) => [b.id, b.name, b.storeReady, b.extensionsUrl]));

const installedBrowsers = () => (state.snapshot ? state.snapshot.browsers.filter((b) => b.installed) : []);
const manualBrowsers = () => installedBrowsers().filter((b) => !b.storeReady);
const shortName = (browser) => BROWSERS.get(browser.id)?.short ?? browser.name;
const companionState = () => textOf(state.snapshot?.companion?.state);

// ---------------------------------------------------------------- helpers

function glyph(path, size) {
  return svgWhenShown(
    `<svg viewBox="0 0 24 24" width="${size}" height="${size}" fill="none" stroke="currentColor"` +
      ` stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round" aria-hidden="true">` +
      `<path d="${svgEscape(path)}"/></svg>`,
  );
}

// The logos are SVG too: each takes its source at the page's first show.
function logoImage(browser, className, size) {
  const logo = node("img", className);
  logo.alt = "";
  logo.width = size;
  logo.height = size;
  drawWhenShown(logo, () => logo.setAttribute("src", BROWSERS.get(browser.id)?.logo ?? ""));
  return logo;
}

function node(tag, className, text) {
  const element = document.createElement(tag);
  if (className) element.className = className;
  if (text !== undefined) element.textContent = text;
  return element;
}

// The platform's own text where one differs by desktop: Linux lists Debian's Chromium among the
// browsers and calls the notification area a tray.
const desktopKey = (key) => key + (platform() === "linux" ? ".linux" : ".windows");

// A value that reads left to right whatever the page's direction: an address, a path, a version.
function ltr(tag, className, text) {
  const element = node(tag, className, text);
  element.dir = "ltr";
  return element;
}

// A catalogue text with elements inside it: each {name} of parts becomes the node parts[name]()
// makes, wherever the language puts it; the rest stays text. The placeholders travel through t()
// as private-use marks, so its own filling and plurals still apply to values.
const MARK_OPEN = "\uE000";
const MARK_CLOSE = "\uE001";
const MARKED = new RegExp(`(${MARK_OPEN}[a-z0-9_]+${MARK_CLOSE})`);

function richText(key, parts, values = {}) {
  const marks = {};
  for (const name of Object.keys(parts)) marks[name] = MARK_OPEN + name + MARK_CLOSE;
  const fragment = document.createDocumentFragment();
  for (const piece of t(key, { ...values, ...marks }).split(MARKED)) {
    const name = piece.startsWith(MARK_OPEN) ? piece.slice(1, -1) : null;
    if (name !== null && parts[name]) fragment.append(parts[name]());
    else if (piece !== "") fragment.append(piece);
  }
  return fragment;
}

const formatNumber = (value) => new Intl.NumberFormat(lang).format(value);

function prefersReducedMotion() {
  return window.matchMedia("(prefers-reduced-motion: reduce)").matches;
}

// Counted in code points so a path with astral characters is not split
// inside a surrogate pair.
export function shortPath(path, limit = PATH_LIMIT) {
  const chars = Array.from(path);
  if (chars.length <= limit) return path;
  // Cut at the path's own separator: a backslash, or a slash for a path
  // that has only slashes (the hub on Linux).
  const separator = !path.includes("\\") && path.includes("/") ? "/" : "\\";
  const tail = chars.slice(-(limit - 2)).join("");
  const cut = tail.indexOf(separator);
  return cut >= 0 ? "…" + tail.slice(cut) : "…" + separator + tail;
}

export function svgEscape(value) {
  return String(value)
    .replace(/&/g, "&amp;")
    .replace(/</g, "&lt;")
    .replace(/>/g, "&gt;")
    .replace(/"/g, "&quot;")
    .replace(/'/g, "&apos;");
}

// ---------------------------------------------------------------- alert

function showAlert(text) {
  clearTimeout(state.alertTimer);
  state.alertTimer = null;
  el.alert.textContent = text;
  el.alert.hidden = text === "";
  if (text !== "") state.alertTimer = setTimeout(() => showAlert(""), ALERT_MS);
}

// ---------------------------------------------------------------- rows

function browserRow(browser, index) {
  const row = node("div", "browser");
  row.dataset.id = browser.id;
  row.style.setProperty("--i", String(Math.min(index, 4)));

  const head = node("button", "browser-head");
  head.type = "button";
  const logo = logoImage(browser, "browser-logo", 30);
  const text = node("span", "browser-text");
  text.append(
    node("span", "browser-name", browser.name),
    node("span", "browser-meta", t(browser.storeReady ? STORE_NAMES.get(browser.id) ?? "setup.row.store.any" : "setup.row.manual")),
  );
  const action = node("span", "browser-action");
  const actionText = node("span", "browser-action-text");
  action.append(actionText);
  head.append(logo, text, action);
  row.append(head);

  if (browser.storeReady) {
    row.classList.add("is-store");
    actionText.textContent = t("setup.row.open_store");
    action.append(glyph(GLYPHS.external, 13));
    head.title = t("setup.row.open_store.tooltip", { browser: browser.name });
    head.addEventListener("click", () => openStore(browser));
    return row;
  }

  row.classList.add("is-manual");
  actionText.textContent = t("setup.row.set_up");
  action.append(glyph(GLYPHS.chevron, 13));
  const stepsId = "steps-" + browser.id;
  head.setAttribute("aria-expanded", "false");
  head.setAttribute("aria-controls", stepsId);
  head.addEventListener("click", () => toggleBrowser(browser));

  const steps = node("div", "browser-steps");
  steps.id = stepsId;
  steps.setAttribute("aria-hidden", "true");
  steps.setAttribute("inert", "");
  const inner = node("div", "browser-steps-inner");
  const list = node("ol", "steps");
  list.append(
    stepItem(1, t("setup.step.open.title"), urlDetail(browser), t("setup.step.open.button"),
      () => openExtensionsPage(browser, copyNote(row)), opensItsOwnPage(browser) ? null : noteLine()),
    stepItem(2, t("setup.step.developer.title"), t("setup.step.developer.detail")),
    stepItem(3, t("setup.step.load.title"), t("setup.step.load.detail"), t("setup.folder.show"),
      () => run("open_extension_folder")),
  );
  inner.append(list);
  steps.append(inner);
  row.append(steps);
  return row;
}

// Chromium-family browsers open no chrome:// address given to them by another program: they start
// on their new-tab page. So the hub starts the browser and the page copies the address for the
// user to paste; other browsers open the page themselves.
const opensItsOwnPage = (browser) => browser.family !== "chromium";

// The copy starts in the click's own turn, as the clipboard wants, beside the command. Once the
// browser has been started and the address is on the clipboard, the note next to the button the
// user chose says so, and, being a status, so does a screen reader.
async function openExtensionsPage(browser, note) {
  const copying = opensItsOwnPage(browser) ? Promise.resolve(false) : copyText(browser.extensionsUrl);
  const opened = await run("open_browser_extensions", { id: browser.id });
  if ((await copying) && opened && note) showNote(note, t("setup.address_copied"));
}

// A short-lived line in a live region that is always in the page: a region added together with its
// text is not read out.
function showNote(note, text) {
  clearTimeout(noteTimers.get(note));
  note.textContent = text;
  noteTimers.set(note, setTimeout(() => {
    note.textContent = "";
  }, ALERT_MS));
}

function clearNote(note) {
  clearTimeout(noteTimers.get(note));
  note.textContent = "";
}

const copyNote = (row) => row.querySelector(".step-note");

function urlDetail(browser) {
  const key = opensItsOwnPage(browser) ? "setup.step.open.detail.opens" : "setup.step.open.detail.copies";
  return richText(key, { address: () => ltr("code", "step-url", browser.extensionsUrl) });
}

function noteLine() {
  const note = node("p", "step-note");
  note.setAttribute("role", "status");
  return note;
}

function stepItem(number, title, detail, buttonLabel, onClick, note) {
  const item = node("li", "step");
  const body = node("div", "step-body");
  const detailLine = node("div", "step-detail");
  detailLine.append(detail);
  body.append(node("div", "step-title", title), detailLine);
  if (note) body.append(note);
  item.append(node("span", "step-number", formatNumber(number)), body);
  if (buttonLabel) {
    const button = node("button", "mini step-button", buttonLabel);
    button.type = "button";
    button.addEventListener("click", (event) => {
      event.stopPropagation();
      onClick();
    });
    item.append(button);
  }
  return item;
}

function rowFor(id) {
  for (const row of el.browserList.children) if (row.dataset.id === id) return row;
  return null;
}

function setRowOpen(row, open) {
  const head = row.querySelector(".browser-head");
  const steps = row.querySelector(".browser-steps");
  row.classList.toggle("is-open", open);
  row.querySelector(".browser-action-text").textContent = t(open ? "setup.row.hide" : "setup.row.set_up");
  head.setAttribute("aria-expanded", String(open));
  steps.setAttribute("aria-hidden", String(!open));
  steps.toggleAttribute("inert", !open);
}

function toggleBrowser(browser) {
  const id = browser.id;
  const row = rowFor(id);
  if (!row) return;
  if (state.open.has(id)) {
    state.open.delete(id);
    setRowOpen(row, false);
    return;
  }
  for (const other of state.open) {
    const otherRow = rowFor(other);
    if (otherRow) setRowOpen(otherRow, false);
  }
  state.open.clear();
  state.open.add(id);
  setRowOpen(row, true);
  openExtensionsPage(browser, copyNote(row));
  setTimeout(() => {
    row.scrollIntoView({ block: "nearest", behavior: prefersReducedMotion() ? "auto" : "smooth" });
  }, ROW_SCROLL_DELAY_MS);
}

async function openStore(browser) {
  if (await run("open_store_listing", { id: browser.id })) {
    showAlert(t("setup.row.store_opening", { browser: browser.name }));
  }
}

// ---------------------------------------------------------------- painting

// The whole browser block: count, rows, empty note and "Show me how". Rows that were open stay
// open (without opening their extensions page again); a row whose browser went away is dropped.
function paintBrowsers() {
  const installed = installedBrowsers();
  el.browserCount.textContent = installed.length ? t("setup.browsers.count", { count: installed.length }) : t("setup.browsers.none");
  el.browserEmpty.hidden = installed.length !== 0;
  el.guideButton.hidden = manualBrowsers().length === 0;
  const rows = installed.map(browserRow);
  el.browserList.replaceChildren(...rows);
  el.browserList.hidden = rows.length === 0;
  for (const id of [...state.open]) {
    const row = rowFor(id);
    if (row?.classList.contains("is-manual")) setRowOpen(row, true);
    else state.open.delete(id);
  }
}

// A poll's browser list: repainted only when the installed browsers differ from the painted ones
// (a browser installed after the page loaded), so an unchanged answer replays no row entrance.
function takeBrowsers(raw) {
  const kept = state.snapshot;
  if (!kept || !isObject(raw) || !Array.isArray(raw.browsers)) return;
  const fresh = readBrowsers(raw.browsers);
  if (installedKey(fresh) === installedKey(kept.browsers)) return;
  kept.browsers = fresh;
  paintBrowsers();
}

// A poll's connection, repainted only on a change: an unchanged answer would rewrite the same text.
function takeConnection(raw) {
  const kept = state.snapshot;
  const fresh = readConnection(raw);
  if (!kept || (kept.extensionConnected === fresh.extensionConnected && kept.extensionVersion === fresh.extensionVersion)) {
    return;
  }
  kept.extensionConnected = fresh.extensionConnected;
  kept.extensionVersion = fresh.extensionVersion;
  renderExtensionState();
}

function renderExtensionState() {
  const snapshot = state.snapshot;
  el.extensionState.hidden = !snapshot?.extensionConnected;
  if (!snapshot?.extensionConnected) return;
  const loaded = snapshot.extensionVersion;
  const expected = textOf(snapshot.companion?.version);
  const stale = loaded !== "" && expected !== "" && loaded !== expected;
  el.extensionState.classList.toggle("is-stale", stale);
  const version = (value) => () => ltr("span", "", "v" + value);
  el.extensionStateText.replaceChildren(stale
    ? richText("setup.extension.stale", { loaded: version(loaded), expected: version(expected) })
    : loaded
      ? richText("setup.extension.running_version", { version: version(loaded) })
      : t("setup.extension.running"));
}

function renderCompanion(look) {
  const chosen = look ?? COMPANION_LOOKS.get(companionState()) ?? COMPANION_OFF;
  el.companion.className = "companion " + chosen.className;
  el.companionText.textContent = t(chosen.perDesktop ? desktopKey(chosen.text) : chosen.text);
}

function renderPath() {
  const path = state.snapshot.extensionPath;
  el.extensionPath.textContent = path ? shortPath(path) : t("setup.folder.missing");
  el.extensionPath.title = path;
  // A path reads left to right; the sentence that stands in for a missing one follows the page.
  el.extensionPath.dir = path ? "ltr" : "auto";
  el.extensionPath.classList.toggle("is-missing", !path);
}

// ---------------------------------------------------------------- polls

function pollForExtension() {
  clearTimeout(state.connectTimer);
  state.connectTimer = null;
  if (!state.snapshot || state.snapshot.extensionConnected) return;
  state.connectTimer = setTimeout(async () => {
    state.connectTimer = null;
    try {
      const raw = await invoke("setup_snapshot");
      takeBrowsers(raw);
      takeConnection(raw);
    } catch {
      // Silent: the next round tries again.
    }
    pollForExtension();
  }, CONNECT_POLL_MS);
}

function pollCompanionWhileStarting() {
  clearTimeout(state.companionTimer);
  state.companionTimer = null;
  if (companionState() !== "starting") return;
  state.companionTimer = setTimeout(async () => {
    state.companionTimer = null;
    let raw;
    try {
      raw = await invoke("setup_snapshot");
    } catch {
      return; // A failed request ends the re-poll; the indicator keeps its text.
    }
    if (!state.snapshot) return;
    takeBrowsers(raw);
    state.snapshot.companion = readCompanion(raw);
    renderCompanion();
    pollCompanionWhileStarting();
  }, COMPANION_POLL_MS);
}

// ---------------------------------------------------------------- load

async function refresh() {
  let raw;
  loading = true;
  try {
    raw = await invoke("setup_snapshot");
  } catch (error) {
    showAlert(errorText(error));
    el.browserBlock.hidden = true;
    el.folderBlock.hidden = true;
    renderCompanion(COMPANION_OFF);
    return;
  } finally {
    loading = false;
  }
  state.snapshot = readSnapshot(raw);
  showAlert("");

  el.browserBlock.hidden = false;
  el.folderBlock.hidden = false;

  state.open.clear();
  paintBrowsers();
  renderExtensionState();
  renderPath();
  renderCompanion();

  pollCompanionWhileStarting();
  pollForExtension();
  maybeOpenGuide();
}

// ---------------------------------------------------------------- folder

// The asynchronous clipboard, else a copy of a selection. Tells whether either took the text.
async function copyText(text) {
  try {
    await navigator.clipboard.writeText(text);
    return true;
  } catch {
    // Falls through to the selection copy below.
  }
  const area = document.createElement("textarea");
  area.value = text;
  area.setAttribute("readonly", "");
  area.setAttribute("aria-hidden", "true");
  area.className = "copy-buffer";
  document.body.append(area);
  area.select();
  let copied = false;
  try {
    copied = document.execCommand("copy");
  } catch {
    // Nothing more to try.
  }
  area.remove();
  return copied;
}

async function copyPath() {
  const path = state.snapshot?.extensionPath;
  if (!path) return;
  await copyText(path);
  el.copyPath.textContent = t("setup.copied");
  clearTimeout(copiedTimer);
  copiedTimer = setTimeout(() => {
    el.copyPath.textContent = t("setup.folder.copy");
  }, COPIED_MS);
}

// The hub gathers the text and puts it on the clipboard itself: what support needs is native
// state, and the system clipboard takes it without the page's permission.
async function copyDiagnostics() {
  if (!(await run("copy_diagnostics"))) return;
  el.copyDiagnostics.textContent = t("setup.copied");
  clearTimeout(diagnosticsTimer);
  diagnosticsTimer = setTimeout(() => {
    el.copyDiagnostics.textContent = t("setup.diagnostics");
  }, COPIED_MS);
}

function finish() {
  markGuideSeen();
  invoke("finish_setup").catch(() => {});
}

// ---------------------------------------------------------------- guide

// Each step names its texts' keys.
const GUIDE_STEPS = [
  {
    title: "guide.step.open.title",
    detail: (browser) => richText(
      opensItsOwnPage(browser) ? "guide.step.open.detail.opens" : "guide.step.open.detail.copies",
      { address: () => ltr("span", "", browser.extensionsUrl) }, { browser: shortName(browser) }),
    button: "guide.step.open.button",
    action: (browser) => openExtensionsPage(browser, el.guideNote),
  },
  {
    title: "guide.step.developer.title",
    detail: () => t("guide.step.developer.detail"),
  },
  {
    title: "guide.step.load.title",
    detail: () => t("guide.step.load.detail"),
    button: "guide.step.load.button",
    action: () => run("open_extension_folder"),
  },
];

function guideSeen() {
  try {
    return window.localStorage.getItem(GUIDE_SEEN_KEY) === "1";
  } catch {
    return false;
  }
}

function markGuideSeen() {
  try {
    window.localStorage.setItem(GUIDE_SEEN_KEY, "1");
  } catch {
    // Unavailable storage: the guide opens by itself again next time.
  }
}

const guideIsOpen = () => el.guide.classList.contains("is-open");

function openGuide() {
  const manual = manualBrowsers();
  if (manual.length === 0) return;
  state.guideBrowserId = manual[0].id;
  state.guideStep = 0;
  state.guideLastFocus = document.activeElement;
  state.guideAutoShown = true;
  el.guide.hidden = false;
  el.guide.classList.add("is-open");
  // The page behind the modal takes no focus or clicks while it is open.
  el.app.setAttribute("inert", "");
  renderGuide();
  setTimeout(() => {
    if (guideIsOpen()) el.guideNext.focus();
  }, GUIDE_FOCUS_DELAY_MS);
}

function maybeOpenGuide() {
  if (state.guideAutoShown || guideSeen()) return;
  if (manualBrowsers().length === 0) return;
  state.guideAutoShown = true;
  setTimeout(() => {
    if (guideSeen() || guideIsOpen()) return;
    openGuide();
  }, GUIDE_AUTO_DELAY_MS);
}

function closeGuide() {
  if (!guideIsOpen()) return;
  el.guide.classList.remove("is-open");
  el.guide.hidden = true;
  el.app.removeAttribute("inert");
  markGuideSeen();
  const last = state.guideLastFocus;
  state.guideLastFocus = null;
  if (last && last !== document.body && document.contains(last) && typeof last.focus === "function") last.focus();
}

function guideBrowser() {
  return manualBrowsers().find((browser) => browser.id === state.guideBrowserId) ?? null;
}

function paintChips(manual) {
  const ids = manual.map((browser) => browser.id).join("\n");
  // Rebuild only when the set of browsers changes, so a focused chip keeps focus.
  if (el.guideBrowsers.dataset.ids !== ids) {
    el.guideBrowsers.dataset.ids = ids;
    el.guideBrowsers.replaceChildren(...manual.map((browser) => {
      const chip = node("button", "chip");
      chip.type = "button";
      chip.setAttribute("role", "tab");
      chip.dataset.id = browser.id;
      chip.append(logoImage(browser, "chip-logo", 17), node("span", "chip-name", shortName(browser)));
      chip.addEventListener("click", () => {
        state.guideBrowserId = browser.id;
        state.guideStep = 0;
        renderGuide();
      });
      return chip;
    }));
  }
  for (const chip of el.guideBrowsers.children) {
    const selected = chip.dataset.id === state.guideBrowserId;
    chip.setAttribute("aria-selected", String(selected));
    chip.classList.toggle("is-selected", selected);
  }
}

function renderGuide() {
  const browser = guideBrowser();
  if (!browser) {
    closeGuide();
    return;
  }
  state.guideStep = Math.min(2, Math.max(0, state.guideStep));
  const step = GUIDE_STEPS[state.guideStep];
  const short = shortName(browser);

  el.guideKicker.textContent = t("guide.kicker", { browser: short });
  el.guideTitle.textContent = t("guide.title", { browser: short });
  el.guideLede.textContent = t(opensItsOwnPage(browser) ? "guide.lede.opens" : "guide.lede.copies");
  paintChips(manualBrowsers());
  el.guideCount.textContent = t("guide.count", { step: state.guideStep + 1, total: STEP_COUNT });
  el.guideStepTitle.textContent = t(step.title);
  el.guideStepDetail.replaceChildren(step.detail(browser));
  el.guideArt.replaceChildren(svgWhenShown(guideArt(browser.extensionsUrl, state.guideStep)));
  el.guideDots.replaceChildren(...GUIDE_STEPS.map((_, index) => {
    return node("span", index === state.guideStep ? "guide-dot is-current" : "guide-dot");
  }));

  el.guideActions.replaceChildren();
  clearNote(el.guideNote);
  if (step.button) {
    const button = node("button", "mini", t(step.button));
    button.type = "button";
    button.addEventListener("click", () => step.action(browser));
    el.guideActions.append(button);
  }
  el.guideActions.hidden = !step.button;

  const backHadFocus = document.activeElement === el.guidePrev;
  el.guidePrev.disabled = state.guideStep === 0;
  el.guideNext.textContent = t(state.guideStep === 2 ? "guide.got_it" : "guide.next");
  // A button that turns disabled drops focus to the body, outside the modal.
  if (backHadFocus && el.guidePrev.disabled) el.guideNext.focus();
}

function guideBack() {
  if (state.guideStep === 0) return;
  state.guideStep -= 1;
  renderGuide();
}

function guideNext() {
  if (!guideBrowser() || state.guideStep >= 2) {
    closeGuide();
    return;
  }
  state.guideStep += 1;
  renderGuide();
}

function guideFocusables() {
  return [...el.guide.querySelectorAll("button")].filter((button) => {
    return !button.disabled && button.getClientRects().length > 0;
  });
}

function onGuideKey(event) {
  if (event.key === "Escape") {
    event.preventDefault();
    closeGuide();
    return;
  }
  if (event.key !== "Tab") return;
  const candidates = guideFocusables();
  if (candidates.length === 0) return;
  const first = candidates[0];
  const last = candidates[candidates.length - 1];
  if (event.shiftKey && document.activeElement === first) {
    event.preventDefault();
    last.focus();
  } else if (!event.shiftKey && document.activeElement === last) {
    event.preventDefault();
    first.focus();
  }
}

// ---------------------------------------------------------------- guide art

const ART_WIDTH = 420;
const ART_FONT = "Segoe UI, Arial, sans-serif";
// Scripts the Latin faces lack get a face of their own in the drawing as on the page.
const ART_FONTS = {
  "ja": '"Yu Gothic UI", "Noto Sans CJK JP", sans-serif',
  "zh-CN": '"Microsoft YaHei UI", "Noto Sans CJK SC", sans-serif',
  "ar": '"Segoe UI", "Noto Sans Arabic", sans-serif',
};
const artFont = () => ART_FONTS[lang] ?? ART_FONT;
const PLAIN_TEXT = { size: 8.5, weight: 400 };

// The drawings are laid out left to right; a right-to-left page gets them mirrored, as its
// browser and file dialog are. x is where a box starts in the reading direction.
const mirrored = () => dir === "rtl";
const artX = (x, width = 0) => (mirrored() ? ART_WIDTH - x - width : x);
const rectAt = (x, y, width, height, rest) => `<rect x="${artX(x, width)}" y="${y}" width="${width}" height="${height}" ${rest}/>`;

// Width of a label in the drawing's face, so that boxes grow with the language's words.
let measuring = null;
function textWidth(value, { size, weight } = PLAIN_TEXT) {
  measuring ??= document.createElement("canvas").getContext("2d");
  measuring.font = `${weight} ${size}px ${artFont()}`;
  return Math.ceil(measuring.measureText(value).width);
}

// A class names the drawing's parts that forced colours paint in Highlight (setup.css). A value
// that reads left to right (an address) keeps that direction in a mirrored drawing.
function artText(x, y, value, { size = 8.5, fill = "#85879a", weight = 400, anchor, part, ltr: leftToRight, logo } = {}) {
  let anchored = anchor;
  let direction = "";
  if (mirrored()) {
    direction = leftToRight ? ' direction="ltr"' : ' direction="rtl"';
    if (leftToRight) anchored = { end: "start", middle: "middle" }[anchor] ?? "end";
  }
  const anchorAttr = anchored ? ` text-anchor="${anchored}"` : "";
  const partAttr = (part ? ` class="${part}"` : "") + (logo ? ' data-art="logo"' : "");
  return `<text x="${artX(x)}" y="${y}" font-size="${size}" fill="${fill}" font-weight="${weight}"${anchorAttr}${partAttr}${direction} xml:space="preserve">${svgEscape(value)}</text>`;
}

// The pointer keeps its shape: only where it points moves with the mirror.
function artPointer(x, y) {
  return `<path transform="translate(${artX(x)} ${y})" d="M0 0V15.5L3.9 11.8L6.6 17.8L9.3 16.6L6.7 10.8H12Z" fill="#ffffff" stroke="#08080a" stroke-width="1.3" stroke-linejoin="round"/>`;
}

function artCard(y, title, line) {
  return [
    rectAt(18, y, 384, 44, `rx="8" fill="#17171d" stroke="#2f2f39"`),
    rectAt(28, y + 10, 24, 24, `rx="6" fill="#22222b"`),
    // The extension's logo, a letter drawn rather than a word.
    artText(40, y + 26, "C", { size: 11, fill: "#8b96ff", weight: 600, anchor: "middle", logo: true }),
    artText(62, y + 19, title, { size: 9.5, fill: "#e9eaf1", weight: 600 }),
    artText(62, y + 32, line),
  ].join("");
}

function artStrip() {
  return rectAt(18, 146, 384, 26, `rx="7" fill="#15151b" stroke="#26262f"`) + artText(30, 162.5, t("guide.art.tabs"));
}

function guideFrame(url, highlightAddress) {
  const stroke = highlightAddress ? `class="art-target" stroke="#f0b429" stroke-width="1.4"` : `stroke="#30303a" stroke-width="1"`;
  return [
    `<rect x="1" y="1" width="418" height="188" rx="12" fill="#121217" stroke="#2a2a34"/>`,
    `<path d="M1 13A12 12 0 0 1 13 1H407A12 12 0 0 1 419 13V32H1Z" fill="#1b1b22"/>`,
    `<path d="M1 32H419" stroke="#2a2a34"/>`,
    `<circle cx="${artX(17)}" cy="16" r="3" fill="#ff6b6b" fill-opacity="0.72"/>`,
    `<circle cx="${artX(27)}" cy="16" r="3" fill="#f0b429" fill-opacity="0.72"/>`,
    `<circle cx="${artX(37)}" cy="16" r="3" fill="#14b884" fill-opacity="0.72"/>`,
    rectAt(63, 8, 310, 17, `rx="8.5" fill="#0c0c11" ${stroke}`),
    `<circle cx="${artX(73)}" cy="16.5" r="2.5" fill="#6f7284"/>`,
    `<clipPath id="guideAddressClip">${rectAt(63, 8, 302, 17, "").replace(" />", "/>")}</clipPath>`,
    `<g clip-path="url(#guideAddressClip)">${artText(81, 19.5, url, { fill: "#b9bbc8", ltr: true })}</g>`,
    artText(18, 62, t("guide.art.heading"), { size: 14, fill: "#e9eaf1", weight: 600 }),
  ].join("");
}

// The switch's box grows to the left of the switch for a longer label; the switch stays at the
// page's far edge.
function developerSwitch() {
  const label = t("guide.art.developer_mode");
  const width = Math.max(118, textWidth(label) + 46);
  const x = 402 - width;
  return [
    rectAt(x, 46, width, 24, `rx="7" class="art-target" fill="#17171d" stroke="#f0b429" stroke-width="1.4"`),
    artText(x + 10, 61.5, label, { fill: "#e9eaf1" }),
    rectAt(372, 52, 22, 12, `rx="6" class="art-on" fill="#14b884"`),
    `<circle cx="${artX(388)}" cy="58" r="4.4" class="art-on-text" fill="#ffffff"/>`,
  ];
}

// The button sits under the page heading rather than across it; the folder dialog sits beside it,
// or below it where the button's label or the dialog's path needs the room.
function folderDialog() {
  const bold = { size: 8.5, weight: 600 };
  const title = { size: 9.5, weight: 600 };
  const loadLabel = t("guide.art.load_unpacked");
  const dialogTitle = t("guide.art.dialog_title");
  // The folder dialog's path starts where the desktop's own file dialog starts.
  const path = t(desktopKey("guide.art.path"));
  const selectLabel = t("guide.art.select");
  const buttonWidth = Math.max(104, textWidth(loadLabel, bold) + 20);
  const selectWidth = Math.max(58, textWidth(selectLabel, bold) + 16);
  const width = Math.min(384, Math.max(274, textWidth(path) + 38, textWidth(dialogTitle, title) + 24, selectWidth + 24));
  const x = 402 - width;
  const dy = x < 18 + buttonWidth + 6 ? 17 : 0;
  return [
    rectAt(18, 74, buttonWidth, 25, `rx="6" class="art-target" fill="#1d1d25" stroke="#f0b429" stroke-width="1.4"`),
    artText(18 + buttonWidth / 2, 90, loadLabel, { fill: "#e9eaf1", weight: 600, anchor: "middle" }),
    rectAt(x, 88 + dy, width, 72, `rx="9" fill="#1b1b22" stroke="#34343f"`),
    artText(x + 12, 104 + dy, dialogTitle, { size: 9.5, fill: "#e9eaf1", weight: 600 }),
    rectAt(x + 12, 112 + dy, width - 24, 17, `rx="4" fill="#0c0c11" stroke="#30303a"`),
    artText(x + 19, 123.5 + dy, path, { fill: "#b9bbc8" }),
    rectAt(390 - selectWidth, 136 + dy, selectWidth, 17, `rx="5" class="art-on" fill="#f0b429"`),
    artText(390 - selectWidth / 2, 147.5 + dy, selectLabel, { fill: "#15150f", weight: 600, anchor: "middle", part: "art-on-text" }),
    artPointer(x + 68, 110 + dy),
  ];
}

const GUIDE_DRAWINGS = [
  () => [
    artText(18, 77, t("guide.art.open_hint")),
    artCard(92, t("guide.art.card_title"), t("guide.art.card_line")),
    artStrip(),
    artPointer(360, 34),
  ],
  () => [
    ...developerSwitch(),
    artCard(84, t("guide.art.card_title"), t("guide.art.loaded", { version: "v" + DRAWN_VERSION })),
    artStrip(),
    artPointer(398, 64),
  ],
  folderDialog,
];

function guideArt(url, step) {
  return `<svg viewBox="0 0 ${ART_WIDTH} 190" xmlns="${SVG_NS}" font-family="${svgEscape(artFont())}" focusable="false">` +
    guideFrame(url, step === 0) + GUIDE_DRAWINGS[step]().join("") + "</svg>";
}

// ---------------------------------------------------------------- wiring

el.closeButton.addEventListener("click", finish);
el.doneButton.addEventListener("click", finish);
el.guideButton.addEventListener("click", openGuide);
el.openFolder.addEventListener("click", () => run("open_extension_folder"));
el.copyPath.addEventListener("click", copyPath);
el.copyDiagnostics.addEventListener("click", copyDiagnostics);

el.guideClose.addEventListener("click", closeGuide);
el.guideSkip.addEventListener("click", closeGuide);
el.guidePrev.addEventListener("click", guideBack);
el.guideNext.addEventListener("click", guideNext);
el.guide.addEventListener("click", (event) => {
  if (event.target === el.guide) closeGuide();
});

document.addEventListener("keydown", (event) => {
  if (guideIsOpen()) {
    onGuideKey(event);
    return;
  }
  if (event.key === "Escape") {
    event.preventDefault();
    finish();
  }
});

// The window was shown again: one fresh snapshot at once rather than at the next poll, since
// showing does not reload the page. It takes what a poll takes, and the companion's state; a
// page whose load failed loads again.
async function onOpened() {
  if (!state.snapshot) {
    if (!loading) refresh();
    return;
  }
  let raw;
  try {
    raw = await invoke("setup_snapshot");
  } catch {
    return; // Silent, as a poll's failure: the running polls go on.
  }
  if (!state.snapshot) return;
  takeBrowsers(raw);
  takeConnection(raw);
  state.snapshot.companion = readCompanion(raw);
  renderCompanion();
  renderExtensionState();
  pollCompanionWhileStarting();
  pollForExtension();
}

// The page's fixed texts, at once, so that no other language shows first. The ones with
// numbers, inline elements or the desktop's own words are put together here.
function paintTexts() {
  applyTexts();
  el.lede.textContent = t(desktopKey("setup.lede"), { seconds: INSTALL_SECONDS });
  el.caveat.replaceChildren(richText(desktopKey("setup.caveat"), {
    set_up: () => node("strong", "", t("setup.row.set_up")),
    address: () => ltr("strong", "", LOOPBACK),
    page: () => ltr("code", "", FIREFOX_ADDONS),
  }));
  el.browserEmpty.textContent = t(desktopKey("setup.empty"));
  el.folderHint.textContent = t("setup.folder.hint", { step: STEP_COUNT });
}

paintTexts();
pauseWhileHidden();
holdSvgUntilShown();
listen("setup-opened", onOpened);
refresh();
