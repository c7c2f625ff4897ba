// The call operation and the callback registry every other script builds on.
// Built-ins are captured at document start so later changes by the page to
// Map, Promise, crypto or timers do not reach the bridge.
(function () {
  'use strict';
  const bridge = window.__TOLVANE_INTERNALS__;
  const apply = Reflect.apply;
  const defineProperty = Object.defineProperty;
  const freeze = Object.freeze;
  const isFrozen = Object.isFrozen;
  const getOwnPropertyNames = Object.getOwnPropertyNames;
  const MapCtor = Map;
  const mapGet = Map.prototype.get;
  const mapSet = Map.prototype.set;
  const mapDelete = Map.prototype.delete;
  const PromiseCtor = Promise;
  const U32 = Uint32Array;
  const cryptoRef = crypto;
  const getRandomValues = crypto.getRandomValues;
  const setTimeoutFn = setTimeout;
  const consoleRef = console;
  const warn = console.warn;
  const encodeComponent = encodeURIComponent;
  const arrayPush = Array.prototype.push;
  const arrayShift = Array.prototype.shift;

  function define(target, name, value) {
    defineProperty(target, name, { __proto__: null, value });
  }

  function deepFreeze(object) {
    for (const name of getOwnPropertyNames(object)) {
      const value = object[name];
      if (value !== null && typeof value === 'object' && !isFrozen(value)) deepFreeze(value);
    }
    return freeze(object);
  }

  // Prototypes are left as they are: the page owns its own built-ins.

  define(bridge, '__TOLVANE_PATTERN__', deepFreeze({ pattern: 'brownfield' }));

  const postMessage = bridge.postMessage;
  define(bridge, 'ipc', freeze(function ipc(message) {
    postMessage(message);
  }));

  function convertFileSrc(path, protocol = 'asset') {
    return protocol + '://' + protocol + '.localhost/' + encodeComponent(path);
  }

  const callbacks = new MapCtor();

  // One cell for every draw: a fresh array would have its buffer made for
  // each id as the random source fills it.
  const cell = new U32(1);
  function uid() {
    apply(getRandomValues, cryptoRef, [cell]);
    return cell[0];
  }

  function transformCallback(callback, once = false) {
    const id = uid();
    const entry = once
      ? (data) => {
          apply(mapDelete, callbacks, [id]);
          return callback && callback(data);
        }
      : callback;
    apply(mapSet, callbacks, [id, entry]);
    return id;
  }

  function unregisterCallback(id) {
    apply(mapDelete, callbacks, [id]);
  }

  function runCallback(id, data) {
    const callback = apply(mapGet, callbacks, [id]);
    if (callback) {
      callback(data);
    } else {
      apply(warn, consoleRef, [
        `Tolvane: no callback is registered under id ${id}; this happens when the page was ` +
          'reloaded while a native operation was still running.',
      ]);
    }
  }

  // Calls made before the bridge has an ipc member wait here; a poll sends
  // them in order once it appears.
  const queue = [];
  let polling = false;

  function drainWhenReady() {
    if (!('ipc' in bridge)) {
      setTimeoutFn(drainWhenReady, 50);
      return;
    }
    polling = false;
    while (queue.length > 0) bridge.ipc(apply(arrayShift, queue, []));
  }

  function invoke(cmd, payload = {}, options) {
    return new PromiseCtor((resolve, reject) => {
      const callback = transformCallback((response) => {
        resolve(response);
        unregisterCallback(error);
      }, true);
      const error = transformCallback((failure) => {
        reject(failure);
        unregisterCallback(callback);
      }, true);
      const message = { cmd, callback, error, payload, options };
      if ('ipc' in bridge) {
        bridge.ipc(message);
        return;
      }
      apply(arrayPush, queue, [message]);
      if (!polling) {
        polling = true;
        drainWhenReady();
      }
    });
  }

  define(bridge, 'convertFileSrc', convertFileSrc);
  define(bridge, 'transformCallback', transformCallback);
  define(bridge, 'unregisterCallback', unregisterCallback);
  define(bridge, 'runCallback', runCallback);
  define(bridge, 'callbacks', callbacks);
  define(bridge, 'invoke', invoke);

  // Platform events: the event module keeps its listeners by event name and
  // listener id; each carries the callback id of the page's handler.
  define(window, '__internal_unstable_listeners_function_id__', function (eventData, ids) {
    const all = window.__internal_unstable_listeners_object_id__;
    const listeners = (all && all[eventData.event]) || [];
    for (const id of ids) {
      const listener = listeners[id];
      if (listener) {
        eventData.id = id;
        runCallback(listener.handlerId, eventData);
      }
    }
  });
})();
