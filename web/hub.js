// The pages' one way to the native side: `window.hub`, which the shell
// injects before any page script runs.

// A missing bridge behaves like a bridge whose every call fails without a
// message, so the page shows its fallback text.
export function invoke(name, args) {
  const hub = window.hub;
  if (!hub || typeof hub.invoke !== "function") return Promise.reject(undefined);
  try {
    return Promise.resolve(args === undefined ? hub.invoke(name) : hub.invoke(name, args));
  } catch (error) {
    return Promise.reject(error);
  }
}

// Without a bridge no event ever arrives.
export function listen(event, handler) {
  try {
    window.hub.listen(event, handler);
  } catch {
    // Nothing to listen to.
  }
}

// The desktop the hub runs on, for the words a page shows: "linux" or "windows". Without a
// bridge the page keeps its Windows words.
export function platform() {
  return window.hub?.platform === "linux" ? "linux" : "windows";
}

// A hidden window shows nothing, yet an endless animation keeps asking for frames. The class
// `is-hidden` on the root element lets a page's style sheet pause those while its document is
// hidden; shown again, they go on from where they stopped.
export function pauseWhileHidden() {
  const follow = () => document.documentElement.classList.toggle("is-hidden", document.hidden);
  document.addEventListener("visibilitychange", follow);
  follow();
}
