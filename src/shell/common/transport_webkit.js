// WebKitGTK, the Linux desktop: a request's answer comes back as the value of its script
// message; events are handed in by the shell through a hidden function.
(receive) => {
  const handlers = window.webkit.messageHandlers;
  Object.defineProperty(window, "__brenvikHubReceive", {
    value: receive,
    enumerable: false,
    configurable: false,
    writable: false,
  });
  return {
    platform: "linux",
    send: (text, fail) => handlers.hub.postMessage(text).then(receive, fail),
    drag: () => handlers.hubDrag.postMessage(""),
  };
}
