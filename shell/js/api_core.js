// The script API pages use: window.__TOLVANE__. "core" is what the panel
// needs; the other modules are thin wrappers around component commands.
(function () {
  'use strict';
  const bridge = window.__TOLVANE_INTERNALS__;
  const SERIALIZE_TO_IPC_FN = '__TOLVANE_TO_IPC_KEY__';

  function invoke(cmd, args = {}, options) {
    return bridge.invoke(cmd, args, options);
  }

  // Receives a stream of messages from a command; in a call's arguments it
  // stands for its callback id.
  class Channel {
    constructor(onmessage) {
      this.onmessage = typeof onmessage === 'function' ? onmessage : () => {};
      this.id = bridge.transformCallback((message) => this.onmessage(message));
    }

    [SERIALIZE_TO_IPC_FN]() {
      return '__CHANNEL__:' + this.id;
    }

    toJSON() {
      return this[SERIALIZE_TO_IPC_FN]();
    }
  }

  class PluginListener {
    constructor(plugin, event, channelId) {
      this.plugin = plugin;
      this.event = event;
      this.channelId = channelId;
    }

    unregister() {
      return invoke(`plugin:${this.plugin}|remove_listener`, {
        event: this.event,
        channelId: this.channelId,
      });
    }
  }

  async function addPluginListener(plugin, event, handler) {
    const channel = new Channel(handler);
    await invoke(`plugin:${plugin}|register_listener`, { event, handler: channel });
    return new PluginListener(plugin, event, channel.id);
  }

  const core = {
    invoke,
    transformCallback: (callback, once = false) => bridge.transformCallback(callback, once),
    convertFileSrc: (path, protocol = 'asset') => bridge.convertFileSrc(path, protocol),
    Channel,
    PluginListener,
    SERIALIZE_TO_IPC_FN,
    checkPermissions: (plugin) => invoke(`plugin:${plugin}|check_permissions`),
    requestPermissions: (plugin) => invoke(`plugin:${plugin}|request_permissions`),
    addPluginListener,
    isTolvane: () => !!window.isTolvane,
  };

  // Commands of one component as functions: each table entry maps a
  // function name to the command it calls; the arguments object is passed on.
  function commands(plugin, table) {
    const module = {};
    for (const [name, command] of Object.entries(table)) {
      module[name] = (args = {}) => invoke(`plugin:${plugin}|${command}`, args);
    }
    return module;
  }

  const app = commands('app', {
    getName: 'name',
    getVersion: 'version',
    getTolvaneVersion: 'tolvane_version',
    getIdentifier: 'identifier',
    show: 'app_show',
    hide: 'app_hide',
    defaultWindowIcon: 'default_window_icon',
    setTheme: 'set_app_theme',
  });

  function listenerRegistry() {
    return window.__internal_unstable_listeners_object_id__;
  }

  async function unlisten(event, eventId) {
    const internals = window.__TOLVANE_EVENT_PLUGIN_INTERNALS__;
    if (internals) internals.unregisterListener(event, eventId);
    await invoke('plugin:event|unlisten', { event, eventId });
  }

  async function listen(event, handler, options = {}) {
    const target = options.target === undefined ? { kind: 'Any' } : options.target;
    const handlerId = bridge.transformCallback(handler);
    const eventId = await invoke('plugin:event|listen', { event, target, handler: handlerId });
    const registry = listenerRegistry();
    if (registry) {
      if (!registry[event]) registry[event] = Object.create(null);
      registry[event][eventId] = { handlerId };
    }
    return () => unlisten(event, eventId);
  }

  async function once(event, handler, options) {
    const stop = await listen(event, (data) => {
      stop();
      handler(data);
    }, options);
    return stop;
  }

  const event = {
    listen,
    once,
    emit: (name, payload) => invoke('plugin:event|emit', { event: name, payload }),
    emitTo: (target, name, payload) => invoke('plugin:event|emit_to', { target, event: name, payload }),
  };

  const image = commands('image', {
    fromBytes: 'from_bytes',
    fromPath: 'from_path',
    rgba: 'rgba',
    size: 'size',
  });

  const menu = commands('menu', {
    create: 'new',
    append: 'append',
    popup: 'popup',
    setAsAppMenu: 'set_as_app_menu',
    setAsWindowMenu: 'set_as_window_menu',
  });

  const path = Object.assign(commands('path', {
    resolveDirectory: 'resolve_directory',
    resolve: 'resolve',
    normalize: 'normalize',
    join: 'join',
    dirname: 'dirname',
    extname: 'extname',
    basename: 'basename',
    isAbsolute: 'is_absolute',
  }), {
    sep: () => bridge.plugins.path.sep,
    delimiter: () => bridge.plugins.path.delimiter,
  });

  const tray = commands('tray', {
    create: 'new',
    getById: 'get_by_id',
    removeById: 'remove_by_id',
    setIcon: 'set_icon',
    setTooltip: 'set_tooltip',
    setVisible: 'set_visible',
  });

  // Methods of a window or web view handle: each calls its command with the
  // handle's label.
  function handle(plugin, label, table) {
    const object = { label };
    for (const [name, command] of Object.entries(table)) {
      object[name] = (args = {}) => invoke(`plugin:${plugin}|${command}`, { label, ...args });
    }
    return object;
  }

  const WINDOW_COMMANDS = {
    scaleFactor: 'scale_factor',
    innerSize: 'inner_size',
    outerPosition: 'outer_position',
    isMaximized: 'is_maximized',
    isMinimized: 'is_minimized',
    isFullscreen: 'is_fullscreen',
    isVisible: 'is_visible',
    setTitle: 'set_title',
    minimize: 'minimize',
    maximize: 'maximize',
    unmaximize: 'unmaximize',
    toggleMaximize: 'toggle_maximize',
    show: 'show',
    hide: 'hide',
    close: 'close',
    setFocus: 'set_focus',
    setSize: 'set_size',
    setPosition: 'set_position',
    setFullscreen: 'set_fullscreen',
    startDragging: 'start_dragging',
  };

  const WEBVIEW_COMMANDS = {
    setZoom: 'set_webview_zoom',
    setFocus: 'set_webview_focus',
    position: 'webview_position',
    size: 'webview_size',
    close: 'webview_close',
  };

  const window_ = {
    getCurrentWindow: () => handle('window', bridge.metadata.currentWindow.label, WINDOW_COMMANDS),
    getAllWindows: () => invoke('plugin:window|get_all_windows'),
  };

  const webview = {
    getCurrentWebview: () => handle('webview', bridge.metadata.currentWebview.label, WEBVIEW_COMMANDS),
    getAllWebviews: () => invoke('plugin:webview|get_all_webviews'),
  };

  // Screen units: physical pixels are logical ones times the scale factor.
  class LogicalSize {
    constructor(width, height) { this.type = 'Logical'; this.width = width; this.height = height; }
    toPhysical(scale) { return new PhysicalSize(this.width * scale, this.height * scale); }
  }
  class PhysicalSize {
    constructor(width, height) { this.type = 'Physical'; this.width = width; this.height = height; }
    toLogical(scale) { return new LogicalSize(this.width / scale, this.height / scale); }
  }
  class LogicalPosition {
    constructor(x, y) { this.type = 'Logical'; this.x = x; this.y = y; }
    toPhysical(scale) { return new PhysicalPosition(this.x * scale, this.y * scale); }
  }
  class PhysicalPosition {
    constructor(x, y) { this.type = 'Physical'; this.x = x; this.y = y; }
    toLogical(scale) { return new LogicalPosition(this.x / scale, this.y / scale); }
  }
  const dpi = { LogicalSize, PhysicalSize, LogicalPosition, PhysicalPosition };

  window.__TOLVANE__ = {
    core, app, event, image, menu, path, tray, webview, window: window_, dpi,
  };
})();
