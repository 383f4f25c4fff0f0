// Tray popup: the companion's state, its start/stop controls, the setup
// window, the start-at-log-on switch and Quit. The window stays loaded while hidden;
// every opening replays the entrance and reloads what it shows.

import { drawWhenShown, holdSvgUntilShown, invoke, listen, pauseWhileHidden, platform } from "./hub.js";

const FALLBACK_ERROR = "The hub could not complete that action.";
const STARTING_POLL_MS = 900;

// The switch names the desktop's own way of starting programs at log-on.
const AUTOSTART_LABELS = { windows: "Start with Windows", linux: "Start at log-in" };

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

// One row per companion state; any other value takes the "stopped" row.
const LOOKS = new Map([
  ["running", {
    pill: "running", pillText: "Ready", icon: "running",
    title: "Companion is ready",
    meta: (status) => details(status) || "The extension can download",
    primary: { label: "Open Downloads", glyph: "folder", action: "downloads" },
    secondary: { label: "Stop", glyph: "stop", action: "stop" },
  }],
  ["starting", {
    pill: "starting", pillText: "Starting", icon: "starting",
    title: "Starting companion…",
    meta: () => "This usually takes a moment",
    primary: { label: "Starting…", glyph: "pulse", action: "none", disabled: true },
    secondary: { label: "Stop", glyph: "stop", action: "stop" },
  }],
  ["external", {
    pill: "running", pillText: "Running", icon: "running",
    title: "Companion is running",
    meta: () => "Started outside this hub",
    primary: { label: "Open Downloads", glyph: "folder", action: "downloads" },
    secondary: { label: "External", glyph: "play", action: "none", disabled: true },
  }],
  ["error", {
    pill: "error", pillText: "Issue", icon: "error",
    title: "Companion needs attention",
    meta: (status) => textOf(status.error) || "Try starting it again",
    primary: { label: "Try again", glyph: "play", action: "start" },
    secondary: { label: "Downloads", glyph: "folder", action: "downloads" },
  }],
  ["stopped", {
    pill: "off", pillText: "Off", icon: "off",
    title: "Companion is off",
    meta: () => "Start it to prepare downloads",
    primary: { label: "Start companion", glyph: "play", action: "start" },
    secondary: { label: "Downloads", glyph: "folder", action: "downloads" },
  }],
]);

const el = {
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
let primary = { label: "Start companion", glyph: "play", action: "start" };
let secondary = { label: "Downloads", glyph: "folder", action: "downloads" };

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
  return FALLBACK_ERROR;
}

function errorStatus(error) {
  return { state: "error", version: null, ytdlp: null, ffmpeg: null, error: errorText(error) };
}

function details(status) {
  const parts = [];
  const version = textOf(status.version);
  if (version) parts.push("v" + version);
  if (status.ffmpeg === false) parts.push("ffmpeg missing");
  else if (status.ffmpeg === true) parts.push("ffmpeg ready");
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
  label.textContent = choice.label;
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
  el.pillText.textContent = look.pillText;
  el.icon.className = "status-icon is-" + look.icon;
  drawGlyph("statusGlyph", ICON_GLYPHS[look.icon]);
  el.title.textContent = look.title;
  el.meta.textContent = look.meta(fields);
  // A message cut by the one-line meta can still be read whole, as its tooltip.
  el.meta.title = el.meta.scrollWidth > el.meta.clientWidth ? el.meta.textContent : "";

  primary = look.primary;
  secondary = look.secondary;
  applyAction(el.primary, "primaryIcon", el.primaryLabel, primary);
  applyAction(el.secondary, "secondaryIcon", el.secondaryLabel, secondary);
  el.setup.disabled = pending;
  // Only the error card offers the companion's log, where its own words say what went wrong.
  el.showLog.hidden = state !== "error";
  el.showLog.disabled = pending;
  el.autostart.disabled = pending || autostartBusy;

  // The re-poll lives only while the last drawn state is "starting".
  if (state !== "starting" && startingTimer !== null) {
    clearTimeout(startingTimer);
    startingTimer = null;
  }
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

el.autostartText.textContent = AUTOSTART_LABELS[platform()];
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
