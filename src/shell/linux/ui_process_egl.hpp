#pragma once

namespace brenvik_hub::linux_shell {

// The web engine's UI side opens an EGL display when its web context is created, only to learn
// which GPU buffers it could take from the web process. The hub's pages are drawn in software
// and reach the windows through shared memory, so that display buys nothing, yet it loads the
// system's GL driver into the hub (with Mesa's software driver, LLVM: about 20 MiB).
//
// Hiding the EGL vendors while the context is created makes that attempt fail at once. The web
// process does need EGL, so the user's environment is put back before any web process starts;
// what the hub itself starts (the companion) never sees the hidden vendors.

// Call first thing in main(), before any thread exists: changing the environment is only safe
// then. Does nothing when the user chose EGL vendors of their own.
void hide_egl_from_ui_process();

// Call as soon as the web context exists, before any page loads. Safe to call more than once.
void restore_egl_for_children();

} // namespace brenvik_hub::linux_shell
