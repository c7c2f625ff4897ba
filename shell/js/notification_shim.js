// Web notifications go to the program's notification component. The program
// wraps this script in a function, so it runs as a function body.
'use strict';
const bridge = window.__TOLVANE_INTERNALS__;
let permission = 'default';

function Notification(title, options) {
  const settings = options || {};
  Reflect.set(settings, 'title', title);
  Object.freeze(settings);
  // The page gets no promise back, as with the web API.
  bridge.invoke('plugin:notification|notify', { options: settings });
}

Notification.requestPermission = function requestPermission() {
  return bridge.invoke('plugin:notification|request_permission').then((answer) => {
    permission = answer === 'prompt' || answer === 'prompt-with-rationale' ? 'default' : answer;
    return answer;
  });
};

Object.defineProperty(Notification, 'permission', {
  enumerable: true,
  get: () => permission,
  set: () => {
    throw new Error('Readonly property');
  },
});

window.Notification = Notification;
// The desktop shows the program's notifications without asking the user.
permission = 'granted';
