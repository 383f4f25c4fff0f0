// Scripted double of the native bridge. installBridge runs inside the page
// (through page.addInitScript) before any page script, so it must not close
// over anything from this module.

/**
 * config.responses maps a command name to a list of outcomes, used in order;
 * the last one repeats. An outcome is { type: "ok" | "err" | "hold", value }:
 * "hold" leaves the call pending until the test releases it. A command with
 * no outcomes resolves with null. config.platform, when given, is the shell's
 * hub.platform. config.texts, when given, is hub.texts (frozen, as the shell's bridge gives it).
 * config.calls false leaves hub.invoke and hub.listen out: the page's calls then fail as they do
 * without a bridge, while its texts are still there.
 */
export function installBridge(config) {
  const texts = config && config.texts
    ? Object.freeze({ ...config.texts, messages: Object.freeze({ ...config.texts.messages }) })
    : undefined;
  if (config && config.calls === false) {
    if (texts) window.hub = Object.freeze({ texts });
    return;
  }
  const responses = { ...(config && config.responses) };
  const calls = [];
  const listeners = new Map();
  const held = [];

  const clone = (value) => (value === undefined ? undefined : structuredClone(value));

  function nextOutcome(name) {
    const queue = responses[name];
    if (!queue || queue.length === 0) return { type: "ok", value: null };
    return queue.length > 1 ? queue.shift() : queue[0];
  }

  function settle(outcome, resolve, reject) {
    if (outcome.type === "err") reject(clone(outcome.value));
    else resolve(clone(outcome.value));
  }

  window.__bridge = {
    calls,
    respond(name, outcomes) {
      responses[name] = outcomes;
    },
    emit(event, payload) {
      for (const handler of [...(listeners.get(event) || [])]) handler(clone(payload));
    },
    listenerCount(event) {
      return (listeners.get(event) || []).length;
    },
    heldCount(name) {
      return held.filter((call) => call.name === name).length;
    },
    release(name, outcome) {
      const index = held.findIndex((call) => call.name === name);
      if (index < 0) throw new Error("no held call of " + name);
      const [call] = held.splice(index, 1);
      settle(outcome, call.resolve, call.reject);
    },
  };

  window.hub = {
    ...(config && config.platform ? { platform: config.platform } : {}),
    ...(texts ? { texts } : {}),
    invoke(name, args) {
      calls.push(arguments.length > 1 ? { name, args: clone(args) } : { name });
      const outcome = nextOutcome(name);
      return new Promise((resolve, reject) => {
        if (outcome.type === "hold") held.push({ name, resolve, reject });
        else settle(outcome, resolve, reject);
      });
    },
    listen(event, handler) {
      if (!listeners.has(event)) listeners.set(event, []);
      listeners.get(event).push(handler);
      return () => {
        const list = listeners.get(event) || [];
        const index = list.indexOf(handler);
        if (index >= 0) list.splice(index, 1);
      };
    },
  };
}

export const ok = (value) => ({ type: "ok", value });
export const err = (value) => ({ type: "err", value });
export const hold = () => ({ type: "hold" });
