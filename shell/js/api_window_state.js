// The windowState module of window.__TOLVANE__.
(function () {
  'use strict';
  const api = window.__TOLVANE__;
  if (!api) return;
  const { invoke } = api.core;
  const bridge = window.__TOLVANE_INTERNALS__;

  const StateFlags = Object.freeze({
    SIZE: 1,
    POSITION: 2,
    MAXIMIZED: 4,
    VISIBLE: 8,
    DECORATIONS: 16,
    FULLSCREEN: 32,
    ALL: 63,
  });

  function restoreState(label, flags = StateFlags.ALL) {
    return invoke('plugin:window-state|restore_state', { label, flags });
  }

  api.windowState = {
    StateFlags,
    filename: () => invoke('plugin:window-state|filename'),
    restoreState,
    restoreStateCurrent: (flags = StateFlags.ALL) => restoreState(bridge.metadata.currentWindow.label, flags),
    saveWindowState: (flags = StateFlags.ALL) => invoke('plugin:window-state|save_window_state', { flags }),
  };
})();
