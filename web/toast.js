// Download-start notification. The native side decides when the window shows
// and hides; this page only draws the latest payload and reports clicks.

import { holdSvgUntilShown, invoke, listen } from "./hub.js";
import { applyTexts, t } from "./texts.js";

const card = document.getElementById("card");
const title = document.getElementById("title");
const body = document.getElementById("body");
const close = document.getElementById("close");

function textOr(value, fallback) {
  return typeof value === "string" && value !== "" ? value : fallback;
}

function render(payload) {
  if (payload === null || typeof payload !== "object") return;
  title.textContent = textOr(payload.title, t("toast.title"));
  body.textContent = textOr(payload.body, t("toast.body"));
  // Reading the layout width commits the class removal, so the entrance
  // starts over even while the previous one is still playing.
  document.body.classList.remove("is-in");
  void document.body.offsetWidth;
  document.body.classList.add("is-in");
}

function dismiss() {
  invoke("dismiss_toast").catch(() => {});
}

card.addEventListener("click", dismiss);
close.addEventListener("click", (event) => {
  event.stopPropagation();
  dismiss();
});

async function init() {
  document.body.classList.add("is-in");
  try {
    render(await invoke("toast_payload"));
  } catch {
    // The hub sends the payload again with the "toast" event.
  }
  listen("toast", render);
}

applyTexts();
holdSvgUntilShown();
init();
