// Turns a call's payload into a request body: bytes travel as they are,
// everything else as JSON text. Called once at document start, so the
// built-ins it uses are the engine's own even if the page replaces them
// later. Type tests use brand checks (getters that throw or answer for the
// wrong kind of object) rather than instanceof, which a page could hook
// through Symbol.hasInstance.
(function makePayloadEncoder() {
  'use strict';
  const apply = Reflect.apply;
  const getOwnPropertyDescriptor = Object.getOwnPropertyDescriptor;
  const getPrototypeOf = Object.getPrototypeOf;
  const defineProperty = Object.defineProperty;
  const stringify = JSON.stringify;
  const isArray = Array.isArray;
  const isView = ArrayBuffer.isView;
  const arrayFrom = Array.from;
  const ArrayCtor = Array;
  const U8 = Uint8Array;
  const typedArrayProto = getPrototypeOf(Uint8Array.prototype);
  const typedArrayTag = getOwnPropertyDescriptor(typedArrayProto, Symbol.toStringTag).get;
  const typedArrayLength = getOwnPropertyDescriptor(typedArrayProto, 'length').get;
  const bufferByteLength = getOwnPropertyDescriptor(ArrayBuffer.prototype, 'byteLength').get;
  const mapSize = getOwnPropertyDescriptor(Map.prototype, 'size').get;
  const mapForEach = Map.prototype.forEach;
  const TO_IPC_KEY = '__TOLVANE_TO_IPC_KEY__';

  function isArrayBuffer(value) {
    try {
      apply(bufferByteLength, value, []);
      return true;
    } catch (_) {
      return false;
    }
  }

  function isMap(value) {
    try {
      apply(mapSize, value, []);
      return true;
    } catch (_) {
      return false;
    }
  }

  function byteNumbers(bytes) {
    const length = apply(typedArrayLength, bytes, []);
    return apply(arrayFrom, ArrayCtor, [{ __proto__: null, length }, (_, i) => bytes[i]]);
  }

  function replacer(_key, value) {
    if (value === null || typeof value !== 'object') return value;
    if (isMap(value)) {
      const plain = {};
      apply(mapForEach, value, [(entry, name) => {
        defineProperty(plain, name, {
          __proto__: null, value: entry, writable: true, enumerable: true, configurable: true,
        });
      }]);
      return plain;
    }
    if (apply(typedArrayTag, value, []) === 'Uint8Array') return byteNumbers(value);
    if (isArrayBuffer(value)) return byteNumbers(new U8(value));
    if (TO_IPC_KEY in value) return value[TO_IPC_KEY]();
    return value;
  }

  return function encodePayload(value) {
    if (isArrayBuffer(value) || isView(value) || isArray(value)) {
      return { __proto__: null, contentType: 'application/octet-stream', data: value };
    }
    return { __proto__: null, contentType: 'application/json', data: stringify(value, replacer) };
  };
})
