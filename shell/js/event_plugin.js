// The registry of page event listeners: event name, then listener id, then
// {handlerId}. Listening pages add entries; unregisterListener removes one
// together with its callback. The program wraps this script in a function,
// so it runs as a function body.
'use strict';
const bridge = window.__TOLVANE_INTERNALS__;
const listeners = Object.create(null);
Object.defineProperty(window, '__internal_unstable_listeners_object_id__', {
  __proto__: null,
  value: listeners,
});

function unregisterListener(event, eventId) {
  const forEvent = listeners[event];
  const listener = forEvent && forEvent[eventId];
  if (!listener) return;
  bridge.unregisterCallback(listener.handlerId);
  delete forEvent[eventId];
}

Object.defineProperty(window, '__TOLVANE_EVENT_PLUGIN_INTERNALS__', {
  __proto__: null,
  value: Object.freeze({ unregisterListener }),
});
