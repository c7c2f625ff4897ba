// The page's one message channel to the program. The web-process extension
// installs __TOLVANE_IPC_POST__ before any script of the frame; it sends the
// text together with the frame URI the engine reports, so a page cannot lie
// about where a message came from. The global is taken away here so that the
// only way in is the frozen window.ipc below. No DOM events are used: every
// page script could listen to those and read the calls, key included.
(function () {
  'use strict';
  const post = window.__TOLVANE_IPC_POST__;
  try {
    delete window.__TOLVANE_IPC_POST__;
  } catch (_) {
    // Not configurable: the channel below must exist all the same.
  }
  const channel = Object.freeze({
    postMessage: (s) => {
      if (typeof post !== 'function') throw new Error('the message channel is not available in this frame');
      post(s);
    },
  });
  Object.defineProperty(window, 'ipc', { __proto__: null, value: channel });
})();
