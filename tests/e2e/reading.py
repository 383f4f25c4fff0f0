"""What a screen reader reads from a window: its AT-SPI tree flattened into reading order, compared
with the texts its page shows."""

import re

import gi

gi.require_version("Atspi", "2.0")
import pyatspi  # noqa: E402

# A function body run in the page: the texts a sighted user sees, in document order, each with
# whether it sits in a live status; and the texts drawn only for decoration (inside an
# aria-hidden part), which must stay out of what is read. Content behind a modal (inert) is in
# neither list.
PAGE_TEXTS = r"""
const skipped = (element) => element.closest("[hidden], [inert]") !== null;
const decorative = (element) => element.closest("[aria-hidden='true']") !== null;
const drawn = (node) => {
  const style = getComputedStyle(node.parentElement);
  if (style.visibility !== "visible" || Number(style.opacity) === 0) return false;
  const range = document.createRange();
  range.selectNodeContents(node);
  return [...range.getClientRects()].some((rect) => rect.width > 0 && rect.height > 0);
};
const shown = [];
const decoration = [];
const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
for (let node = walker.nextNode(); node; node = walker.nextNode()) {
  const text = node.textContent.replace(/\s+/g, " ").trim();
  const parent = node.parentElement;
  if (text === "" || parent === null || skipped(parent) || !drawn(node)) continue;
  if (decorative(parent)) decoration.push(text);
  else shown.push({ text, live: parent.closest("[role='status']") !== null });
}
return { shown, decoration };
"""

STATUS_ROLES = {pyatspi.ROLE_STATUS_BAR}


def normal(text):
    return re.sub(r"\s+", " ", text.replace("\ufffc", " ")).strip().casefold()


def _text_of(node):
    try:
        return node.queryText().getText(0, -1)
    except NotImplementedError:
        return None


def _acts(node):
    try:
        node.queryAction()
        return True
    except NotImplementedError:
        return False


def _embedded(node, children):
    """The objects that the node's text holds in place, in text order: its hypertext links'
    objects, else its children."""
    try:
        hypertext = node.queryHypertext()
    except NotImplementedError:
        return children
    objects = []
    for index in range(hypertext.getNLinks()):
        link = hypertext.getLink(index)
        target = link.getObject(0) if link is not None else None
        if target is not None:
            objects.append(target)
    return objects or children


def read(node, in_status=False):
    """The node's reading as a list of (text, in a live status) pieces, in reading order: its own
    text with each embedded object replaced by that child's reading; for a node without text,
    the name of a control and then its children's readings."""
    in_status = in_status or node.getRole() in STATUS_ROLES
    children = [child for child in node if child is not None]
    text = _text_of(node)
    pieces = []
    if text:
        embedded = iter(_embedded(node, children))
        for part in re.split("(\ufffc)", text):
            if part == "\ufffc":
                child = next(embedded, None)
                if child is not None:
                    pieces.extend(read(child, in_status))
            elif part.strip():
                pieces.append((part, in_status))
        return pieces
    if node.name and _acts(node):
        pieces.append((node.name, in_status))
    for child in children:
        pieces.extend(read(child, in_status))
    return pieces


def find_window(pid, title):
    """The AT-SPI frame of the hub's window with this title, or None."""
    desktop = pyatspi.Registry.getDesktop(0)
    for application in desktop:
        if application is None or application.get_process_id() != pid:
            continue
        for frame in application:
            if frame is not None and frame.name == title:
                return frame
    return None


def _occurrences(stream, text):
    """Where text starts in stream."""
    return [match.start() for match in re.finditer(re.escape(text), stream)]


def unread(pieces, page):
    """Which shown texts the reading misses, and which decorative texts it reads.

    The shown texts are aligned with the reading in document order, matching as many as
    possible, so a text that recurs inside a longer one (a brand name inside a sentence) cannot
    stand in for its own element; of two equally good alignments the one that keeps the later
    text wins. A text in a live status must be read from inside a status."""
    stream = ""
    status_spans = []
    for text, in_status in pieces:
        start = len(stream)
        stream += normal(text) + " \n "
        if in_status:
            status_spans.append((start, len(stream)))
    items = [(normal(item["text"]), item["live"]) for item in page["shown"]]
    places = []
    for text, live in items:
        found = _occurrences(stream, text)
        if live:
            found = [at for at in found if any(lo <= at < hi for lo, hi in status_spans)]
        places.append(found)

    best = {}

    def matched(index, cursor):
        """(count, choice) of the best alignment of items[index:] from cursor on."""
        if index == len(items):
            return 0
        key = (index, cursor)
        if key not in best:
            score = matched(index + 1, cursor)
            for at in places[index]:
                if at >= cursor:
                    score = max(score, 1 + matched(index + 1, at + len(items[index][0])))
                    break
            best[key] = score
        return best[key]

    missing = []
    cursor = 0
    for index, item in enumerate(page["shown"]):
        ahead = [at for at in places[index] if at >= cursor]
        take = ahead and 1 + matched(index + 1, ahead[0] + len(items[index][0])) > matched(index + 1, cursor)
        if take:
            cursor = ahead[0] + len(items[index][0])
        else:
            missing.append(item["text"] + (" (as a live status)" if item["live"] else ""))
    shown = " \n ".join(text for text, _ in items)
    leaked = [text for text in page["decoration"] if normal(text) not in shown and _occurrences(stream, normal(text))]
    return missing, leaked
