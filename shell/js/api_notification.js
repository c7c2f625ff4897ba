// The notification module of window.__TOLVANE__.
(function () {
  'use strict';
  const api = window.__TOLVANE__;
  if (!api) return;
  const { invoke, addPluginListener } = api.core;
  const plugin = (command, args) => invoke(`plugin:notification|${command}`, args);

  api.notification = {
    async isPermissionGranted() {
      if (window.Notification.permission !== 'default') return window.Notification.permission === 'granted';
      return plugin('is_permission_granted');
    },
    requestPermission: () => window.Notification.requestPermission(),
    sendNotification(options) {
      if (typeof options === 'string') new window.Notification(options);
      else new window.Notification(options.title, options);
    },
    registerActionTypes: (types) => plugin('register_action_types', { types }),
    pending: () => plugin('get_pending'),
    cancel: (notifications) => plugin('cancel', { notifications }),
    cancelAll: () => plugin('cancel'),
    active: () => plugin('get_active'),
    removeActive: (notifications) => plugin('remove_active', { notifications }),
    removeAllActive: () => plugin('remove_active'),
    createChannel: (channel) => plugin('create_channel', { ...channel }),
    removeChannel: (id) => plugin('delete_channel', { id }),
    channels: () => plugin('list_channels'),
    onNotificationReceived: (handler) => addPluginListener('notification', 'notification', handler),
    onAction: (handler) => addPluginListener('notification', 'actionPerformed', handler),
  };
})();
