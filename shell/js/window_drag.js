// Elements marked with data-tolvane-drag-region move the window when pressed
// and maximize or restore it on a double click. The program wraps this script
// in a function, so it runs as a function body.
'use strict';
const bridge = window.__TOLVANE_INTERNALS__;
const ATTRIBUTE = 'data-tolvane-drag-region';

window.addEventListener('mousedown', (event) => {
  const target = event.target;
  if (event.button !== 0 || !(target instanceof Element) || !target.hasAttribute(ATTRIBUTE)) return;
  event.preventDefault();
  event.stopImmediatePropagation();
  const command = event.detail === 2 ? 'plugin:window|internal_toggle_maximize' : 'plugin:window|start_dragging';
  bridge.invoke(command);
});
