// Path separators of this system, for the page's path module. The program
// wraps this script in a function, so it runs as a function body.
'use strict';
Object.defineProperty(window.__TOLVANE_INTERNALS__.plugins, 'path', {
  __proto__: null,
  value: Object.freeze({ sep: '/', delimiter: ':' }),
});
