// WebKitGTK, the Linux desktop: the hub's module in the engine's page process leaves each hub
// page a port, taken here before any page script runs. Requests go out as texts; answers come
// back to each request's own callbacks, and events to the receive function given to listen.
(receive) => {
  const port = window.__brenvikHubPort;
  delete window.__brenvikHubPort;
  if (!port) {
    const missing = "The hub's page module is missing. Reinstall the hub.";
    return { platform: "linux", send: (text, fail) => fail(missing), drag: () => {} };
  }
  port.listen(receive);
  return {
    platform: "linux",
    send: (text, fail) => port.send(text, receive, fail),
    drag: () => port.drag(),
  };
}
