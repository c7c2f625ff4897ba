// Turns a call's payload into a request body: bytes travel as they are,
// everything else as JSON text. Called once at document start, so the
// built-ins it uses are the engine's own even if the page replaces them
// later. Type tests use brand checks (getters that throw or answer for the
// wrong kind of object) rather than instanceof, which a page could hook
// through Symbol.hasInstance. A failed brand check is a thrown and caught
// TypeError, the costliest step of a call on the page's side, so none is
// made where its answer is already known: for records the bridge made
// itself (marked with ownRecord) and a second time for the same object.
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
  const WeakSetCtor = WeakSet;
  const weakSetAdd = WeakSet.prototype.add;
  const weakSetHas = WeakSet.prototype.has;
  const TO_IPC_KEY = '__TOLVANE_TO_IPC_KEY__';

  // Fresh ordinary objects of the bridge's own: never a Map, a buffer or a
  // view, whatever they hold.
  const ownRecords = new WeakSetCtor();
  // The value being encoded, once it is known not to be an ArrayBuffer.
  let notBuffer;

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
    if (apply(weakSetHas, ownRecords, [value])) {
      return TO_IPC_KEY in value ? value[TO_IPC_KEY]() : value;
    }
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
    if (value !== notBuffer && isArrayBuffer(value)) return byteNumbers(new U8(value));
    if (TO_IPC_KEY in value) return value[TO_IPC_KEY]();
    return value;
  }

  function encodePayload(value) {
    const own = apply(weakSetHas, ownRecords, [value]);
    if ((!own && isArrayBuffer(value)) || isView(value) || isArray(value)) {
      return { __proto__: null, contentType: 'application/octet-stream', data: value };
    }
    // A page's toJSON or serialize function may encode another call while
    // this one is under way; that one leaves the mark cleared.
    notBuffer = value;
    try {
      return { __proto__: null, contentType: 'application/json', data: stringify(value, replacer) };
    } finally {
      notBuffer = undefined;
    }
  }

  // Marks an object the bridge made itself, so encoding it asks no brand
  // check about it; what it holds is checked as ever.
  function ownRecord(record) {
    apply(weakSetAdd, ownRecords, [record]);
    return record;
  }

  return { __proto__: null, encodePayload, ownRecord };
})
