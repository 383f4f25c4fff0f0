// The hub's script bridge, placed into every page before the page's own scripts run.
// window.hub.invoke(name, args) resolves with a command's JSON result or rejects with its
// message string; window.hub.listen(event, handler) follows an event until the returned
// function is called; window.hub.platform names the desktop the hub runs on ("windows" or
// "linux"), so a page can use that desktop's words; window.hub.texts holds the page texts in the
// language the hub chose, { lang, dir, messages: { key: text } } (web/texts.js reads them).
//
// This text is a function of the back-end's transport and of the texts, which the shell appends
// as its arguments: transport(receive) returns { platform, send(text, fail), drag() }. send posts one request text; answers
// ({"id":…,"ok":…}) and events ({"event":…,"payload":…}) come back through receive, as text or
// as an already parsed value; fail(message) rejects a request the transport could not carry.
((transport, texts) => {
  "use strict";
  if (window.top !== window || Object.prototype.hasOwnProperty.call(window, "hub")) {
    return;
  }
  const listeners = new Map();
  // Events that arrive before the page listens for them are kept for its first listener.
  const unclaimed = new Map();
  const keptPerEvent = 16;
  // Requests waiting for their answer, by id: one transport's post returns nothing, so answers
  // find their request by the id they carry.
  const pending = new Map();
  let lastId = 0;

  const messageOf = (failure) => {
    if (typeof failure === "string") {
      return failure;
    }
    if (failure && typeof failure.message === "string") {
      return failure.message;
    }
    return String(failure);
  };

  const call = (handler, payload) => {
    try {
      handler(payload);
    } catch (failure) {
      console.error(failure);
    }
  };

  const deliver = (event, payload) => {
    const set = listeners.get(event);
    if (!set || set.size === 0) {
      const kept = unclaimed.get(event) || [];
      kept.push(payload);
      unclaimed.set(event, kept.slice(-keptPerEvent));
      return;
    }
    for (const handler of [...set]) {
      call(handler, payload);
    }
  };

  const settle = (answer) => {
    const waiting = pending.get(answer.id);
    if (!waiting) {
      return;
    }
    pending.delete(answer.id);
    if (answer.ok === true) {
      waiting.resolve(answer.value);
    } else {
      waiting.reject(typeof answer.error === "string" ? answer.error : "The hub sent an unreadable answer.");
    }
  };

  const receive = (message) => {
    let value = message;
    if (typeof message === "string") {
      try {
        value = JSON.parse(message);
      } catch {
        return;
      }
    }
    if (!value || typeof value !== "object") {
      return;
    }
    if (typeof value.event === "string") {
      deliver(value.event, value.payload);
    } else if (Number.isSafeInteger(value.id)) {
      settle(value);
    }
  };

  const channel = transport(receive);
  const platform = channel.platform === "linux" ? "linux" : "windows";

  const invoke = (name, args) => {
    if (typeof name !== "string") {
      return Promise.reject("A command name must be a string.");
    }
    const id = ++lastId;
    let request;
    try {
      request = JSON.stringify({ id, name, args: args === undefined || args === null ? {} : args });
    } catch (failure) {
      return Promise.reject(messageOf(failure));
    }
    return new Promise((resolve, reject) => {
      pending.set(id, { resolve, reject });
      const fail = (failure) => {
        if (pending.delete(id)) {
          reject(messageOf(failure));
        }
      };
      try {
        channel.send(request, fail);
      } catch (failure) {
        fail(failure);
      }
    });
  };

  const listen = (event, handler) => {
    if (typeof event !== "string" || typeof handler !== "function") {
      throw new TypeError("listen(event, handler) needs an event name and a function.");
    }
    let set = listeners.get(event);
    if (!set) {
      set = new Set();
      listeners.set(event, set);
    }
    set.add(handler);
    const kept = unclaimed.get(event);
    if (kept) {
      unclaimed.delete(event);
      queueMicrotask(() => {
        for (const payload of kept) {
          if (set.has(handler)) {
            call(handler, payload);
          }
        }
      });
    }
    return () => {
      set.delete(handler);
    };
  };

  // A copy the page cannot change: the texts are shared by every script of the page.
  const frozenTexts = (given) => {
    const source = given && typeof given === "object" ? given : {};
    const messages = Object.create(null);
    if (source.messages && typeof source.messages === "object") {
      for (const [key, text] of Object.entries(source.messages)) {
        if (typeof text === "string") {
          messages[key] = text;
        }
      }
    }
    return Object.freeze({
      lang: typeof source.lang === "string" && source.lang !== "" ? source.lang : "en",
      dir: source.dir === "rtl" ? "rtl" : "ltr",
      messages: Object.freeze(messages),
    });
  };

  Object.defineProperty(window, "hub", {
    value: Object.freeze({ invoke, listen, platform, texts: frozenTexts(texts) }),
    enumerable: false,
    configurable: false,
    writable: false,
  });

  // A primary-button press on an element that itself carries data-drag-region moves the
  // window; a press on a button inside such an element does not.
  window.addEventListener(
    "mousedown",
    (event) => {
      const target = event.target;
      if (event.button === 0 && target instanceof Element && target.hasAttribute("data-drag-region")) {
        channel.drag();
      }
    },
    true,
  );
})
