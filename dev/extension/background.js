// Tells the development companion that the extension is loaded, with the version of this copy,
// so the setup page can show the "connected" and "out of date" states for real.

const HELLO_URL = "http://127.0.0.1:8765/extension/hello";
const HELLO_ALARM = "corvane-hello";
// Thirty seconds is the shortest period the browser allows for an alarm.
const HELLO_PERIOD_MINUTES = 0.5;

async function sayHello() {
  const version = chrome.runtime.getManifest().version;
  try {
    await fetch(HELLO_URL, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ version }),
    });
  } catch {
    // The companion is not running yet; the next alarm tries again.
  }
}

chrome.alarms.onAlarm.addListener((alarm) => {
  if (alarm.name === HELLO_ALARM) {
    sayHello();
  }
});

// The service worker starts afresh whenever the browser wakes it; creating the alarm again only
// replaces it with the same schedule.
chrome.alarms.create(HELLO_ALARM, { periodInMinutes: HELLO_PERIOD_MINUTES });
sayHello();
