// The opener module of window.__TOLVANE__.
(function () {
  'use strict';
  const api = window.__TOLVANE__;
  if (!api) return;
  const { invoke } = api.core;

  api.opener = {
    openUrl: (url, openWith) => invoke('plugin:opener|open_url', { url, with: openWith }),
    openPath: (path, openWith) => invoke('plugin:opener|open_path', { path, with: openWith }),
    revealItemInDir: (path) => invoke('plugin:opener|reveal_item_in_dir', { paths: [path] }),
  };
})();
