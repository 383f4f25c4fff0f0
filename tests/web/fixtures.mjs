// Setup snapshots shaped like the hub's setup_snapshot answers.

export const CATALOGUE = [
  { id: "chrome", name: "Google Chrome", family: "chromium", extensionsUrl: "chrome://extensions/", storeReady: false },
  { id: "edge", name: "Microsoft Edge", family: "chromium", extensionsUrl: "edge://extensions/", storeReady: true },
  { id: "brave", name: "Brave", family: "chromium", extensionsUrl: "brave://extensions/", storeReady: false },
  { id: "vivaldi", name: "Vivaldi", family: "chromium", extensionsUrl: "vivaldi://extensions/", storeReady: false },
  { id: "opera", name: "Opera", family: "chromium", extensionsUrl: "opera://extensions/", storeReady: false },
  { id: "firefox", name: "Firefox", family: "firefox", extensionsUrl: "about:debugging#/runtime/this-firefox", storeReady: true },
];

// Linux lists the distributions' own Chromium after Chrome.
export const LINUX_CATALOGUE = [
  CATALOGUE[0],
  { id: "chromium", name: "Chromium", family: "chromium", extensionsUrl: "chrome://extensions/", storeReady: false },
  ...CATALOGUE.slice(1),
];

export const ALL = CATALOGUE.map((browser) => browser.id);
export const EXTENSION_PATH = "C:\\Program Files\\Corvane Stable\\extension";

export function browsers(installed = ALL, catalogue = CATALOGUE) {
  return catalogue.map((browser) => {
    const found = installed.includes(browser.id);
    return { ...browser, installed: found, path: found ? `C:\\Browsers\\${browser.id}.exe` : null };
  });
}

export function companion(state = "running", version = "4.1.1") {
  const answering = state === "running" || state === "external";
  return {
    state,
    version: answering ? version : null,
    ytdlp: answering ? "2025.01.15" : null,
    ffmpeg: answering ? true : null,
    error: state === "error" ? "The companion bundle is missing. Reinstall the hub." : null,
  };
}

export function snapshot({
  installed = ALL,
  extensionPath = EXTENSION_PATH,
  extensionConnected = false,
  extensionVersion = null,
  companionState = "running",
  companionVersion = "4.1.1",
  catalogue = CATALOGUE,
} = {}) {
  return {
    browsers: browsers(installed, catalogue),
    extensionPath,
    extensionConnected,
    extensionVersion,
    companion: companion(companionState, companionVersion),
    firstRun: true,
  };
}
