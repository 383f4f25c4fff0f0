// The hub's script bridge, placed into every page before the page's own scripts run.
// window.hub.invoke(name, args) resolves with a command's JSON result or rejects with its
// message string; window.hub.listen(event, handler) follows an event until the returned
// function is called.
(() => {
  "use strict";
  if (window.top !== window || Object.prototype.hasOwnProperty.call(window, "hub")) {
    return;
  }
  const handlers = window.webkit.messageHandlers;
  const listeners = new Map();
  // Events that arrive before the page listens for them are kept for its first listener.
  const unclaimed = new Map();
  const keptPerEvent = 16;

  const messageOf = (failure) => {
    if (typeof failure === "string") {
      return failure;
    }
    if (failure && typeof failure.message === "string") {
      return failure.message;
    }
    return String(failure);
  };

  const invoke = (name, args) => {
    if (typeof name !== "string") {
      return Promise.reject("A command name must be a string.");
    }
    let request;
    try {
      request = JSON.stringify({ name, args: args === undefined || args === null ? {} : args });
    } catch (failure) {
      return Promise.reject(messageOf(failure));
    }
    return handlers.hub.postMessage(request).then(
      (answer) => {
        let reply;
        try {
          reply = JSON.parse(answer);
        } catch {
          throw "The hub sent an unreadable answer.";
        }
        if (reply && reply.ok === true) {
          return reply.value;
        }
        throw reply && typeof reply.error === "string" ? reply.error : "The hub sent an unreadable answer.";
      },
      (failure) => {
        throw messageOf(failure);
      },
    );
  };

  const call = (handler, payload) => {
    try {
      handler(payload);
    } catch (failure) {
      console.error(failure);
    }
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

  Object.defineProperty(window, "hub", {
    value: Object.freeze({ invoke, listen }),
    enumerable: false,
    configurable: false,
    writable: false,
  });
  Object.defineProperty(window, "__brenvikHubDeliver", {
    value: deliver,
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
        handlers.hubDrag.postMessage("");
      }
    },
    true,
  );
})();
