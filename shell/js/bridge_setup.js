// Marks the document as running inside the desktop program and creates the
// object every later script adds its members to.
(function () {
  'use strict';
  Object.defineProperty(window, 'isTolvane', { __proto__: null, value: true });
  if (!('__TOLVANE_INTERNALS__' in window)) {
    // plugins is value-only like every other member, so a page cannot swap
    // the object that component scripts add to.
    const bridge = {};
    Object.defineProperty(bridge, 'plugins', { __proto__: null, value: {} });
    Object.defineProperty(window, '__TOLVANE_INTERNALS__', { __proto__: null, value: bridge });
  }
})();
