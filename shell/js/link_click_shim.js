// Links meant for a new window (target _blank, or ctrl/shift held) go to the
// opener component instead of opening anything inside the program. The
// program wraps this script in a function, so it runs as a function body.
'use strict';
const bridge = window.__TOLVANE_INTERNALS__;
const EXTERNAL_PROTOCOLS = ['http:', 'https:', 'mailto:', 'tel:'];

window.addEventListener('click', (event) => {
  if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
  const anchor = event.composedPath().find((node) => node instanceof HTMLAnchorElement);
  if (!anchor || !anchor.href) return;
  if (!(anchor.target === '_blank' || event.ctrlKey || event.shiftKey)) return;
  let url;
  try {
    url = new URL(anchor.href);
  } catch (_) {
    return;
  }
  if (!EXTERNAL_PROTOCOLS.includes(url.protocol)) return;
  event.preventDefault();
  bridge.invoke('plugin:opener|open_url', { url });
});
