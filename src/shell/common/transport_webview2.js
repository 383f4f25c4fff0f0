// WebView2, the Windows desktop: requests go out as string web messages; answers and events
// come back as JSON web messages. A drag is an object message, never mistaken for a request text.
(receive) => {
  const webview = window.chrome.webview;
  webview.addEventListener("message", (event) => receive(event.data));
  return {
    platform: "windows",
    send: (text) => webview.postMessage(text),
    drag: () => webview.postMessage({ drag: true }),
  };
}
