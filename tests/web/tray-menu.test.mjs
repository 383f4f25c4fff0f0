import { describe, it, before, after } from "node:test";
import assert from "node:assert/strict";
import { startSuite, withPage, audit, screenshot, setHiddenAndRead } from "./harness.mjs";
import { ok, err, hold } from "./bridge.mjs";

const FALLBACK = "The hub could not complete that action.";
const LONG = "Could not start the companion: " + "the system cannot find the file specified ".repeat(12) + "(os error 2)";

let suite;
before(async () => {
  suite = await startSuite();
});
after(() => suite?.close());

const trayBridge = (status, extra = {}) => ({
  responses: {
    companion_status_command: [status],
    autostart_enabled: [ok(true)],
    ...extra,
  },
});

function readLook(page) {
  return page.evaluate(() => {
    const $ = (id) => document.getElementById(id);
    const button = (id, label) => [$(label).textContent, $(id).dataset.action, $(id).disabled];
    return {
      pill: [$("statusPill").className, $("statusPillText").textContent],
      icon: $("statusIcon").className,
      title: $("statusTitle").textContent,
      meta: $("statusMeta").textContent,
      primary: button("primaryAction", "primaryLabel"),
      secondary: button("secondaryAction", "secondaryLabel"),
    };
  });
}

// Everything that would show a scrollbar or clip the panel's content.
function overflowing(page) {
  return page.evaluate(() => {
    return [document.documentElement, document.body, document.querySelector(".menu")]
      .filter((el) => el.scrollWidth > el.clientWidth || el.scrollHeight > el.clientHeight)
      .map((el) => el.className || el.tagName);
  });
}

function disabledControls(page) {
  return page.evaluate(() => {
    return ["primaryAction", "secondaryAction", "openSetup", "autostart"].filter((id) => document.getElementById(id).disabled);
  });
}

const OFF = {
  pill: ["pill is-off", "Off"], icon: "status-icon is-off", title: "Companion is off",
  meta: "Start it to prepare downloads",
  primary: ["Start companion", "start", false], secondary: ["Downloads", "downloads", false],
};
const READY = (meta) => ({
  pill: ["pill is-running", "Ready"], icon: "status-icon is-running", title: "Companion is ready", meta,
  primary: ["Open Downloads", "downloads", false], secondary: ["Stop", "stop", false],
});
const ISSUE = (meta) => ({
  pill: ["pill is-error", "Issue"], icon: "status-icon is-error", title: "Companion needs attention", meta,
  primary: ["Try again", "start", false], secondary: ["Downloads", "downloads", false],
});

const RENDER_CASES = [
  { name: "running with version and ffmpeg", shot: "tray-running",
    status: { state: "running", version: "4.1.1", ytdlp: "2025.01.15", ffmpeg: true, error: null },
    look: READY("v4.1.1 · ffmpeg ready") },
  { name: "running without details", status: { state: "running", version: null, ffmpeg: null },
    look: READY("The extension can download") },
  { name: "running with a version only", status: { state: "running", version: "4.1.1" }, look: READY("v4.1.1") },
  { name: "running with ffmpeg missing only", status: { state: "running", ffmpeg: false }, look: READY("ffmpeg missing") },
  { name: "running with version and ffmpeg missing", status: { state: "running", version: "4.1.1", ffmpeg: false },
    look: READY("v4.1.1 · ffmpeg missing") },
  { name: "running with mistyped details", status: { state: "running", version: 4, ffmpeg: "yes" },
    look: READY("The extension can download") },
  { name: "starting", shot: "tray-starting", status: { state: "starting", version: null, ffmpeg: null, error: null },
    look: {
      pill: ["pill is-starting", "Starting"], icon: "status-icon is-starting", title: "Starting companion…",
      meta: "This usually takes a moment",
      primary: ["Starting…", "none", true], secondary: ["Stop", "stop", false],
    } },
  { name: "external", shot: "tray-external", status: { state: "external", version: "4.0.0", ffmpeg: true, error: null },
    look: {
      pill: ["pill is-running", "Running"], icon: "status-icon is-running", title: "Companion is running",
      meta: "Started outside this hub",
      primary: ["Open Downloads", "downloads", false], secondary: ["External", "none", true],
    } },
  { name: "error with its message", shot: "tray-error",
    status: { state: "error", error: "The bundled Node runtime is missing. Reinstall the hub." },
    look: ISSUE("The bundled Node runtime is missing. Reinstall the hub."), ellipsis: "#statusMeta" },
  { name: "error without a message", status: { state: "error", error: "" }, look: ISSUE("Try starting it again") },
  { name: "error with a mistyped message", status: { state: "error", error: { text: "x" } }, look: ISSUE("Try starting it again") },
  { name: "error with markup in its message", status: { state: "error", error: "<img src=x onerror=alert(1)><b>bold</b>" },
    look: ISSUE("<img src=x onerror=alert(1)><b>bold</b>"), ellipsis: "#statusMeta" },
  { name: "error with a very long message", status: { state: "error", error: LONG }, look: ISSUE(LONG), ellipsis: "#statusMeta" },
  { name: "stopped", shot: "tray-stopped", status: { state: "stopped", version: null, ffmpeg: null, error: null }, look: OFF },
  { name: "no state", status: { version: "4.1.1" }, look: OFF },
  { name: "empty state", status: { state: "" }, look: OFF },
  { name: "unknown state", status: { state: "paused" }, look: OFF },
  { name: "a state named like an object member", status: { state: "constructor" }, look: OFF },
  { name: "a numeric state", status: { state: 3 }, look: OFF },
  { name: "a status that is not an object", status: "running", look: OFF },
];

describe("tray popup rendering", () => {
  it("draws every status by the render table, fits the window and injects no markup", async () => {
    await withPage(suite, { page: "tray-menu", bridge: trayBridge(ok({ state: "stopped" })), shots: true }, async (tray) => {
      for (const testCase of RENDER_CASES) {
        await tray.respond("companion_status_command", [ok(testCase.status)]);
        await tray.emit("tray-menu-opened", true);
        assert.deepEqual(await readLook(tray.page), testCase.look, testCase.name);
        assert.deepEqual(await overflowing(tray.page), [], testCase.name + ": overflow");
        assert.equal(await tray.page.locator(".menu img, .menu b").count(), 0, testCase.name + ": markup");
        if (testCase.ellipsis) {
          const cut = await tray.page.locator(testCase.ellipsis).evaluate((el) => {
            return el.scrollWidth > el.clientWidth && getComputedStyle(el).textOverflow === "ellipsis";
          });
          assert.ok(cut, testCase.name + ": ellipsis");
        }
        // A cut meta line holds its whole text as its tooltip; a whole one has none.
        assert.equal(await tray.page.locator("#statusMeta").getAttribute("title"), testCase.ellipsis ? testCase.look.meta : "",
                     testCase.name + ": tooltip");
        if (testCase.shot) {
          await tray.page.mouse.move(0, 0);
          await screenshot(tray.page, testCase.shot);
          assert.deepEqual(await audit(tray.page), [], testCase.name + ": axe");
        }
      }
    });
  });

  it("shows the checking look until the first status, and its Start button works", async () => {
    const bridge = trayBridge(hold(), { start_companion: [ok({ state: "starting" })] });
    await withPage(suite, { page: "tray-menu", bridge, shots: true }, async (tray) => {
      assert.deepEqual(await readLook(tray.page), {
        pill: ["pill is-checking", "Checking"], icon: "status-icon is-checking", title: "Checking companion…",
        meta: "Looking for the local service",
        primary: ["Start companion", "start", false], secondary: ["Downloads", "downloads", false],
      });
      assert.deepEqual(await overflowing(tray.page), []);
      await screenshot(tray.page, "tray-checking");
      assert.deepEqual(await audit(tray.page), []);

      await tray.page.click("#primaryAction");
      assert.equal(await tray.count("start_companion"), 1);
      assert.equal(await tray.text("#statusTitle"), "Starting companion…");
    });
  });

  it("shows the message of a failed status request, or the fallback", async () => {
    const cases = [
      ["a message string", "Could not start the companion: Access is denied. (os error 5)",
        "Could not start the companion: Access is denied. (os error 5)"],
      ["an object with a message", { message: "Bridge closed" }, "Bridge closed"],
      ["an object with a mistyped message", { message: 42 }, FALLBACK],
      ["an empty string", "", FALLBACK],
      ["null", null, FALLBACK],
      ["a number", 42, FALLBACK],
      ["nothing", undefined, FALLBACK],
    ];
    await withPage(suite, { page: "tray-menu", bridge: trayBridge(ok({ state: "running" })) }, async (tray) => {
      for (const [name, error, shown] of cases) {
        await tray.respond("companion_status_command", [err(error)]);
        await tray.emit("tray-menu-opened", true);
        assert.deepEqual(await readLook(tray.page), ISSUE(shown), name);
      }
    });
  });

  it("works without a bridge, showing the fallback error", async () => {
    await withPage(suite, { page: "tray-menu", bridge: null }, async (tray) => {
      assert.deepEqual(await readLook(tray.page), ISSUE(FALLBACK));
      assert.equal(await tray.page.locator("#autostart").isChecked(), false);
    });
  });
});

describe("tray popup polling", () => {
  it("keeps exactly one 900 ms re-poll while starting, and stops at the first other state", async () => {
    const bridge = trayBridge(ok({ state: "starting" }));
    await withPage(suite, { page: "tray-menu", bridge }, async (tray) => {
      const polls = () => tray.count("companion_status_command");
      assert.equal(await polls(), 1);
      await tray.tick(899);
      assert.equal(await polls(), 1);
      await tray.tick(1);
      assert.equal(await polls(), 2);

      // Reopening while starting restarts the one timer instead of adding one.
      await tray.emit("tray-menu-opened", true);
      assert.equal(await polls(), 3);
      await tray.tick(900);
      assert.equal(await polls(), 4);
      await tray.tick(900);
      assert.equal(await polls(), 5);

      await tray.respond("companion_status_command", [ok({ state: "running", version: "4.1.1" })]);
      await tray.tick(900);
      assert.equal(await polls(), 6);
      assert.equal(await tray.text("#statusTitle"), "Companion is ready");
      await tray.tick(5000);
      assert.equal(await polls(), 6);
    });
  });

  it("does not poll in any other state", async () => {
    await withPage(suite, { page: "tray-menu", bridge: trayBridge(ok({ state: "running" })) }, async (tray) => {
      await tray.tick(10_000);
      assert.equal(await tray.count("companion_status_command"), 1);
    });
  });

  it("replays the entrance and reloads status and autostart on every opening", async () => {
    await withPage(suite, { page: "tray-menu", bridge: trayBridge(ok({ state: "running" })) }, async (tray) => {
      const entrance = () => tray.page.evaluate(() => {
        return document.getAnimations().filter((a) => a.animationName === "menu-in").length;
      });
      assert.equal(await entrance(), 0, "no entrance at load");

      await tray.emit("tray-menu-opened", true);
      await tray.page.evaluate(() => {
        window.firstEntrance = document.getAnimations().find((a) => a.animationName === "menu-in");
      });
      await tray.emit("tray-menu-opened", true);
      const restarted = await tray.page.evaluate(() => {
        const now = document.getAnimations().find((a) => a.animationName === "menu-in");
        return Boolean(now) && now !== window.firstEntrance && window.firstEntrance.playState === "idle";
      });
      assert.ok(restarted, "the second opening starts a new entrance");
      assert.equal(await tray.count("companion_status_command"), 3);
      assert.equal(await tray.count("autostart_enabled"), 3);
    });
  });

  it("pauses the blinking dot while the document is hidden and resumes it when shown", async () => {
    await withPage(suite, { page: "tray-menu", bridge: trayBridge(ok({ state: "starting" })) }, async (tray) => {
      assert.equal(await tray.text("#statusPillText"), "Starting");
      assert.deepEqual(await setHiddenAndRead(tray.page, true, "blink"), ["paused"]);
      assert.deepEqual(await setHiddenAndRead(tray.page, false, "blink"), ["running"]);
    });
  });

  it("plays no entrance under reduced motion", async () => {
    const options = { page: "tray-menu", bridge: trayBridge(ok({ state: "starting" })), reducedMotion: true };
    await withPage(suite, options, async (tray) => {
      await tray.emit("tray-menu-opened", true);
      assert.deepEqual(await tray.page.evaluate(() => document.getAnimations().length), 0);
    });
  });
});

describe("tray popup actions", () => {
  const CHANGES = [
    { name: "start", button: "#primaryAction", before: { state: "stopped" }, command: "start_companion",
      after: { state: "starting" }, title: "Starting companion…" },
    { name: "stop", button: "#secondaryAction", before: { state: "running" }, command: "stop_companion",
      after: { state: "stopped" }, title: "Companion is off" },
  ];
  for (const change of CHANGES) {
    it(`disables every control while a ${change.name} is in flight and ignores repeated clicks`, async () => {
      const bridge = trayBridge(ok(change.before), { [change.command]: [hold()] });
      await withPage(suite, { page: "tray-menu", bridge }, async (tray) => {
        await tray.page.click(change.button);
        assert.deepEqual(await disabledControls(tray.page), ["primaryAction", "secondaryAction", "openSetup", "autostart"]);
        await tray.page.click("#primaryAction", { force: true });
        await tray.page.click("#secondaryAction", { force: true });
        assert.equal(await tray.count(change.command), 1);

        await tray.release(change.command, ok(change.after));
        assert.equal(await tray.text("#statusTitle"), change.title);
        assert.ok(!(await disabledControls(tray.page)).includes("openSetup"));
      });
    });
  }

  it("follows a start that reports starting with the 900 ms re-poll", async () => {
    const bridge = trayBridge(ok({ state: "stopped" }), { start_companion: [ok({ state: "starting" })] });
    await withPage(suite, { page: "tray-menu", bridge }, async (tray) => {
      await tray.page.click("#primaryAction");
      await tray.respond("companion_status_command", [ok({ state: "running" })]);
      await tray.tick(900);
      assert.equal(await tray.count("companion_status_command"), 2);
      assert.equal(await tray.text("#statusTitle"), "Companion is ready");
    });
  });

  const COMMANDS = [
    { button: "#openSetup", state: "running", command: "open_extension_setup" },
    { button: "#quitApp", state: "running", command: "quit_app" },
    { button: "#primaryAction", state: "external", command: "open_downloads_folder" },
    { button: "#secondaryAction", state: "stopped", command: "open_downloads_folder" },
  ];
  for (const { button, state, command } of COMMANDS) {
    it(`${button} in the ${state} look runs ${command}, and its failure shows the error look`, async () => {
      const message = "Could not open Downloads: The system cannot find the path specified. (os error 3)";
      const bridge = trayBridge(ok({ state }), { [command]: [ok(null), err(message)] });
      await withPage(suite, { page: "tray-menu", bridge }, async (tray) => {
        const before = await readLook(tray.page);
        await tray.page.click(button);
        assert.deepEqual(await tray.calls(command), [{ name: command }]);
        assert.deepEqual(await readLook(tray.page), before, "success changes nothing");

        await tray.page.click(button);
        assert.deepEqual(await readLook(tray.page), ISSUE(message));
      });
    });
  }

  it("offers Show log on the error card alone, which runs open_log", async () => {
    const failed = "The bundled Node runtime is missing. Reinstall the hub.";
    const bridge = trayBridge(ok({ state: "running" }), {
      open_log: [ok(null), err("Could not open the companion log: Access is denied. (os error 5)")],
    });
    await withPage(suite, { page: "tray-menu", bridge }, async (tray) => {
      assert.equal(await tray.page.locator("#showLog").isVisible(), false);
      await tray.respond("companion_status_command", [ok({ state: "error", error: failed })]);
      await tray.emit("tray-menu-opened", true);
      assert.equal(await tray.text("#statusTitle"), "Companion needs attention");
      assert.equal(await tray.page.locator("#showLog").isVisible(), true);
      assert.equal(await tray.text("#showLog"), "Show log");
      await tray.page.click("#showLog");
      assert.deepEqual(await tray.calls("open_log"), [{ name: "open_log" }]);
      assert.equal(await tray.text("#statusMeta"), failed);

      await tray.page.click("#showLog");
      assert.equal(await tray.text("#statusMeta"), "Could not open the companion log: Access is denied. (os error 5)");
    });
  });

  it("hides the popup on Escape and ignores a failure to hide", async () => {
    const bridge = trayBridge(ok({ state: "running" }), { hide_tray_menu: [err("no window")] });
    await withPage(suite, { page: "tray-menu", bridge }, async (tray) => {
      await tray.page.keyboard.press("Escape");
      await tray.page.keyboard.press("Escape");
      assert.equal(await tray.count("hide_tray_menu"), 2);
      assert.equal(await tray.text("#statusTitle"), "Companion is ready");
    });
  });
});

describe("tray popup autostart switch", () => {
  const LOADS = [
    ["enabled", ok(true), true],
    ["disabled", ok(false), false],
    ["a mistyped answer", ok("yes"), false],
    ["a failed read", err("Could not read the autostart setting: denied"), false],
  ];
  for (const [name, outcome, checked] of LOADS) {
    it(`loads ${name} without touching the status look`, async () => {
      const bridge = trayBridge(ok({ state: "running" }), { autostart_enabled: [outcome] });
      await withPage(suite, { page: "tray-menu", bridge }, async (tray) => {
        assert.equal(await tray.page.locator("#autostart").isChecked(), checked);
        assert.equal(await tray.text("#statusTitle"), "Companion is ready");
      });
    });
  }

  const FLIPS = [
    { name: "on, as stored", from: false, answer: ok(true), checked: true, title: "Companion is ready" },
    { name: "off, as stored", from: true, answer: ok(false), checked: false, title: "Companion is ready" },
    { name: "on, but the hub keeps it off", from: false, answer: ok(false), checked: false, title: "Companion is ready" },
    { name: "on, failing", from: false, answer: err("Could not enable autostart: Access is denied. (os error 5)"),
      checked: false, title: "Companion needs attention", meta: "Could not enable autostart: Access is denied. (os error 5)" },
    { name: "off, failing", from: true, answer: err(undefined), checked: true, title: "Companion needs attention", meta: FALLBACK },
    // A failure after the entry changed: the switch shows the setting read again, not the guess.
    { name: "off, failing after the entry went", from: true, stored: ok(false),
      answer: err("Could not create the hub data folder: Read-only file system (os error 30)"),
      checked: false, title: "Companion needs attention", meta: "Could not create the hub data folder: Read-only file system (os error 30)" },
    { name: "on, failing after the entry came", from: false, stored: ok(true),
      answer: err("Could not resolve the hub data folder: denied"), checked: true, title: "Companion needs attention" },
    { name: "on, failing, and unreadable after", from: false, stored: err("Could not read the autostart setting: denied"),
      answer: err("Could not enable autostart: denied"), checked: false, title: "Companion needs attention" },
  ];
  for (const flip of FLIPS) {
    it(`flips ${flip.name}`, async () => {
      const bridge = trayBridge(ok({ state: "running" }), {
        autostart_enabled: [ok(flip.from), ...(flip.stored ? [flip.stored] : [])],
        set_autostart: [flip.answer],
      });
      await withPage(suite, { page: "tray-menu", bridge }, async (tray) => {
        await tray.page.click(".autostart");
        assert.deepEqual(await tray.calls("set_autostart"), [{ name: "set_autostart", args: { enabled: !flip.from } }]);
        const failed = flip.answer.type === "err";
        assert.equal(await tray.count("autostart_enabled"), failed ? 2 : 1, "read again after a failure only");
        assert.equal(await tray.page.locator("#autostart").isChecked(), flip.checked);
        assert.equal(await tray.text("#statusTitle"), flip.title);
        if (flip.meta) assert.equal(await tray.text("#statusMeta"), flip.meta);
      });
    });
  }

  for (const [platform, label] of [[undefined, "Start with Windows"], ["windows", "Start with Windows"], ["linux", "Start at log-in"]]) {
    it(`is labelled "${label}" on ${platform ?? "a page without a platform"}`, async () => {
      const bridge = { ...trayBridge(ok({ state: "running" })), platform };
      await withPage(suite, { page: "tray-menu", bridge }, async (tray) => {
        assert.equal(await tray.text("#autostartText"), label);
        // The label names the switch itself, so a screen reader reads it on the control.
        assert.equal(await tray.page.getByRole("switch", { name: label, exact: true }).count(), 1);
        assert.deepEqual(await overflowing(tray.page), []);
        assert.deepEqual(await audit(tray.page), []);
      });
    });
  }

  it("is disabled while a change is in flight", async () => {
    const bridge = trayBridge(ok({ state: "running" }), { autostart_enabled: [ok(false)], set_autostart: [hold()] });
    await withPage(suite, { page: "tray-menu", bridge }, async (tray) => {
      await tray.page.keyboard.press("Tab");
      await tray.page.click(".autostart");
      assert.deepEqual(await disabledControls(tray.page), ["autostart"]);
      await tray.release("set_autostart", ok(true));
      assert.deepEqual(await disabledControls(tray.page), []);
      assert.equal(await tray.page.locator("#autostart").isChecked(), true);
    });
  });
});
