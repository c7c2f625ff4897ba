// Marks the document as running inside the desktop program and creates the
// object every later script adds its members to.
(function () {
  'use strict';
  Object.defineProperty(window, 'isTolvane', { __proto__: null, value: true });
  if (!('__TOLVANE_INTERNALS__' in window)) {
    Object.defineProperty(window, '__TOLVANE_INTERNALS__', {
      __proto__: null,
      value: { plugins: {} },
    });
  }
})();
