// Which window and web view run this document. The program fills in both
// labels as JSON strings when it creates the web view.
(function (windowLabel, webviewLabel) {
  'use strict';
  const freeze = Object.freeze;
  Object.defineProperty(window.__TOLVANE_INTERNALS__, 'metadata', {
    __proto__: null,
    value: freeze({
      currentWindow: freeze({ label: windowLabel }),
      currentWebview: freeze({ label: webviewLabel }),
    }),
  });
})(__TEMPLATE_window_label__, __TEMPLATE_webview_label__);
