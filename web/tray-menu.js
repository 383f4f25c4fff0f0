// Tray popup: the companion's state, its start/stop controls, the setup
// window, the start-at-log-on switch and Quit. The window stays loaded while hidden;
// every opening replays the entrance and reloads what it shows.

import { drawWhenShown, holdSvgUntilShown, invoke, listen, pauseWhileHidden, platform } from "./hub.js";
import { applyTexts, dir, t } from "./texts.js";

const STARTING_POLL_MS = 900;

// The switch names the desktop's own way of starting programs at log-on.
const AUTOSTART_LABELS = { windows: "popup.autostart.windows", linux: "popup.autostart.linux" };

const SVG_NS = "http://www.w3.org/2000/svg";

// Stroke outlines in a 24-unit square; the owning <svg> sets the stroke.
const GLYPHS = {
  play: ["M8 5.5v13L18.5 12Z"],
  stop: [["rect", { x: 6.5, y: 6.5, width: 11, height: 11, rx: 1.5 }]],
  folder: ["M3.5 7.5a2 2 0 0 1 2-2h3.8l2 2.2h7.2a2 2 0 0 1 2 2v7.8a2 2 0 0 1-2 2h-13a2 2 0 0 1-2-2Z"],
  pulse: ["M3 12h4l2.5-6 5 12 2.5-6h4"],
  check: ["M5.5 12.5l4.2 4.2 8.8-9.2"],
  alert: ["M12 6.5v7", "M12 17.3h.01"],
  power: ["M12 4v7", "M7.05 7.05a7 7 0 1 0 9.9 0"],
  lines: ["M5 8h14M5 12h10M5 16h6"],
};

const ICON_GLYPHS = { running: "check", starting: "pulse", error: "alert", off: "power", checking: "lines" };

// One row per companion state; any other value takes the "stopped" row. Texts are catalogue keys.
const LOOKS = new Map([
  ["running", {
    pill: "running", pillText: "popup.pill.ready", icon: "running",
    title: "popup.status.ready.title",
    meta: (status) => details(status) || t("popup.status.ready.detail"),
    primary: { label: "popup.action.open-downloads", glyph: "folder", action: "downloads" },
    secondary: { label: "popup.action.stop", glyph: "stop", action: "stop" },
  }],
  ["starting", {
    pill: "starting", pillText: "popup.pill.starting", icon: "starting",
    title: "popup.status.starting.title",
    meta: () => t("popup.status.starting.detail"),
    primary: { label: "popup.action.starting", glyph: "pulse", action: "none", disabled: true },
    secondary: { label: "popup.action.stop", glyph: "stop", action: "stop" },
  }],
  ["external", {
    pill: "running", pillText: "popup.pill.running", icon: "running",
    title: "popup.status.external.title",
    meta: () => t("popup.status.external.detail"),
    primary: { label: "popup.action.open-downloads", glyph: "folder", action: "downloads" },
    secondary: { label: "popup.action.external", glyph: "play", action: "none", disabled: true },
  }],
  ["error", {
    pill: "error", pillText: "popup.pill.issue", icon: "error",
    title: "popup.status.error.title",
    meta: (status) => textOf(status.error) || t("popup.status.error.detail"),
    primary: { label: "popup.action.retry", glyph: "play", action: "start" },
    secondary: { label: "popup.action.downloads", glyph: "folder", action: "downloads" },
  }],
  ["stopped", {
    pill: "off", pillText: "popup.pill.off", icon: "off",
    title: "popup.status.off.title",
    meta: () => t("popup.status.off.detail"),
    primary: { label: "popup.action.start", glyph: "play", action: "start" },
    secondary: { label: "popup.action.downloads", glyph: "folder", action: "downloads" },
  }],
]);

const el = {
  menu: document.querySelector(".menu"),
  pill: document.getElementById("statusPill"),
  pillText: document.getElementById("statusPillText"),
  card: document.getElementById("statusCard"),
  icon: document.getElementById("statusIcon"),
  title: document.getElementById("statusTitle"),
  meta: document.getElementById("statusMeta"),
  primary: document.getElementById("primaryAction"),
  primaryLabel: document.getElementById("primaryLabel"),
  secondary: document.getElementById("secondaryAction"),
  secondaryLabel: document.getElementById("secondaryLabel"),
  setup: document.getElementById("openSetup"),
  autostart: document.getElementById("autostart"),
  autostartText: document.getElementById("autostartText"),
  quit: document.getElementById("quitApp"),
  showLog: document.getElementById("showLog"),
};

let current = null;
let refreshing = false;
let pending = false;
let autostartBusy = false;
let startingTimer = null;
let primary = { label: "popup.action.start", glyph: "play", action: "start" };
let secondary = { label: "popup.action.downloads", glyph: "folder", action: "downloads" };

function textOf(value) {
  return typeof value === "string" ? value : "";
}

function fieldsOf(status) {
  return status !== null && typeof status === "object" ? status : {};
}

function stateOf(status) {
  return textOf(fieldsOf(status).state) || "stopped";
}

function errorText(error) {
  if (typeof error === "string" && error !== "") return error;
  if (error !== null && typeof error === "object" && typeof error.message === "string" && error.message !== "") {
    return error.message;
  }
  return t("page.error.fallback");
}

function errorStatus(error) {
  return { state: "error", version: null, ytdlp: null, ffmpeg: null, error: errorText(error) };
}

function details(status) {
  const parts = [];
  const version = textOf(status.version);
  // A version reads left to right inside a right-to-left line (between isolate marks).
  if (version) parts.push(t("popup.details.version", { version: dir === "rtl" ? "\u2066" + version + "\u2069" : version }));
  if (status.ffmpeg === false) parts.push(t("popup.details.ffmpeg-missing"));
  else if (status.ffmpeg === true) parts.push(t("popup.details.ffmpeg-ready"));
  return parts.join(" · ");
}

// The glyph svgs exist from the page's first show (holdSvgUntilShown); until then the latest
// glyph of each waits.
function drawGlyph(id, name) {
  drawWhenShown(id, () => {
    const svg = document.getElementById(id);
    if (!svg || svg.dataset.glyph === name) return;
    svg.dataset.glyph = name;
    const shapes = GLYPHS[name].map((shape) => {
      const [tag, attrs] = typeof shape === "string" ? ["path", { d: shape }] : shape;
      const node = document.createElementNS(SVG_NS, tag);
      for (const [key, value] of Object.entries(attrs)) node.setAttribute(key, String(value));
      return node;
    });
    svg.replaceChildren(...shapes);
  });
}

function applyAction(button, iconId, label, choice) {
  label.textContent = t(choice.label);
  drawGlyph(iconId, choice.glyph);
  button.dataset.action = choice.action;
  button.disabled = pending || Boolean(choice.disabled) || choice.action === "none";
}

function render(status) {
  if (status !== undefined && status !== null) current = status;
  if (current === null) return;

  const fields = fieldsOf(current);
  const state = stateOf(current);
  const look = LOOKS.get(state) ?? LOOKS.get("stopped");

  el.pill.className = "pill is-" + look.pill;
  el.pillText.textContent = t(look.pillText);
  el.icon.className = "status-icon is-" + look.icon;
  drawGlyph("statusGlyph", ICON_GLYPHS[look.icon]);
  el.title.textContent = t(look.title);
  // An error's message (the hub's, or the page's fallback in its place) keeps to one line.
  const native = state === "error" && textOf(fields.error) !== "";
  el.meta.textContent = look.meta(fields);
  if (native) el.meta.dataset.source = "native";
  else delete el.meta.dataset.source;

  primary = look.primary;
  secondary = look.secondary;
  applyAction(el.primary, "primaryIcon", el.primaryLabel, primary);
  applyAction(el.secondary, "secondaryIcon", el.secondaryLabel, secondary);
  el.setup.disabled = pending;
  // Only the error card offers the companion's log, where its own words say what went wrong.
  el.showLog.hidden = state !== "error";
  el.showLog.disabled = pending;
  el.autostart.disabled = pending || autostartBusy;
  fitPanel();

  // The re-poll lives only while the last drawn state is "starting".
  if (state !== "starting" && startingTimer !== null) {
    clearTimeout(startingTimer);
    startingTimer = null;
  }
}

// Reading the layout: a language whose texts took a second line tightens the panel's spacing,
// a step at a time, until it fits the window again; and a meta line cut all the same (a long
// message of the native side) can still be read whole, as its tooltip.
const TIGHTER = ["is-snug", "is-compact"];

function fitPanel() {
  el.menu.classList.remove(...TIGHTER);
  for (const step of TIGHTER) {
    if (el.menu.scrollHeight <= el.menu.clientHeight) break;
    el.menu.classList.add(step);
  }
  const cut = el.meta.scrollWidth > el.meta.clientWidth || el.meta.scrollHeight > el.meta.clientHeight;
  el.meta.title = cut ? el.meta.textContent : "";
}

function scheduleStartingRefresh() {
  clearTimeout(startingTimer);
  startingTimer = setTimeout(async () => {
    startingTimer = null;
    await refresh();
    if (stateOf(current) === "starting") scheduleStartingRefresh();
  }, STARTING_POLL_MS);
}

async function refresh() {
  // Overlapping requests are dropped, not queued.
  if (refreshing) return;
  refreshing = true;
  try {
    render(await invoke("companion_status_command"));
    if (current !== null && stateOf(current) === "starting") scheduleStartingRefresh();
  } catch (error) {
    render(errorStatus(error));
  } finally {
    refreshing = false;
  }
}

async function changeCompanion(command, { followStarting }) {
  if (pending) return;
  pending = true;
  render();
  try {
    render(await invoke(command));
    if (followStarting && current !== null && stateOf(current) === "starting") scheduleStartingRefresh();
  } catch (error) {
    render(errorStatus(error));
  } finally {
    pending = false;
    render();
  }
}

const start = () => changeCompanion("start_companion", { followStarting: true });
const stop = () => changeCompanion("stop_companion", { followStarting: false });

async function command(name) {
  try {
    await invoke(name);
  } catch (error) {
    render(errorStatus(error));
  }
}

function runPrimary() {
  if (pending) return;
  if (primary.action === "start") start();
  else if (primary.action === "stop") stop();
  else if (primary.action === "downloads") command("open_downloads_folder");
}

function runSecondary() {
  if (pending) return;
  if (secondary.action === "stop") stop();
  else if (secondary.action === "downloads") command("open_downloads_folder");
}

async function loadAutostart() {
  autostartBusy = true;
  render();
  try {
    el.autostart.checked = (await invoke("autostart_enabled")) === true;
  } catch {
    el.autostart.checked = false;
  } finally {
    autostartBusy = false;
    render();
  }
}

// The setting as stored, read again after a change that failed: part of the change may have
// been made, or undone, before the failure. Unreadable: as it was before the change.
async function storedAutostart(before) {
  try {
    return (await invoke("autostart_enabled")) === true;
  } catch {
    return before;
  }
}

async function changeAutostart() {
  const desired = el.autostart.checked;
  autostartBusy = true;
  render();
  try {
    const result = await invoke("set_autostart", { enabled: desired });
    el.autostart.checked = typeof result === "boolean" ? result : desired;
  } catch (error) {
    el.autostart.checked = await storedAutostart(!desired);
    render(errorStatus(error));
  } finally {
    autostartBusy = false;
    render();
  }
}

function onOpened() {
  // Reading the layout width commits the class removal, so the entrance
  // restarts even when the previous one has not finished.
  document.body.classList.remove("is-open");
  void document.body.offsetWidth;
  document.body.classList.add("is-open");
  refresh();
  loadAutostart();
}

applyTexts();
el.autostartText.textContent = t(AUTOSTART_LABELS[platform()]);
fitPanel();
el.card.setAttribute("role", "status");
el.card.setAttribute("aria-live", "polite");

el.primary.addEventListener("click", runPrimary);
el.secondary.addEventListener("click", runSecondary);
el.setup.addEventListener("click", () => command("open_extension_setup"));
el.quit.addEventListener("click", () => command("quit_app"));
el.showLog.addEventListener("click", () => command("open_log"));
el.autostart.addEventListener("change", changeAutostart);

document.addEventListener("keydown", (event) => {
  if (event.key !== "Escape") return;
  event.preventDefault();
  invoke("hide_tray_menu").catch(() => {});
});

listen("tray-menu-opened", onOpened);
pauseWhileHidden();
holdSvgUntilShown();

refresh();
loadAutostart();
