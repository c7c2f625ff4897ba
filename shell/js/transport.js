// Carries a call message to the program and its reply back. The program
// fills in the four arguments at the bottom once per run. The access key
// lives only in this closure: it is never stored on an object the page can
// reach, and no function the page can reach has it in its source text (the
// key is an argument of this wrapper's call, outside every function body).
// Everything used after document start is captured now, so a page that later
// replaces fetch, Headers, JSON, promise or response methods sees nothing.
(function (makePayloadEncoder, osName, fetchChannelDataCommand, invokeKey) {
  'use strict';
  const apply = Reflect.apply;
  const defineProperty = Object.defineProperty;
  const getOwnPropertyDescriptor = Object.getOwnPropertyDescriptor;
  const { encodePayload, ownRecord } = makePayloadEncoder();
  const fetchFn = window.fetch;
  const HeadersCtor = window.Headers;
  const headersForEach = HeadersCtor.prototype.forEach;
  const headersGet = HeadersCtor.prototype.get;
  const responseHeaders = getOwnPropertyDescriptor(Response.prototype, 'headers').get;
  const responseJson = Response.prototype.json;
  const responseText = Response.prototype.text;
  const responseArrayBuffer = Response.prototype.arrayBuffer;
  const promiseThen = Promise.prototype.then;
  const stringify = JSON.stringify;
  const encodeComponent = encodeURIComponent;
  const stringSlice = String.prototype.slice;
  const stringIndexOf = String.prototype.indexOf;
  const stringTrim = String.prototype.trim;
  const stringToLowerCase = String.prototype.toLowerCase;
  const consoleRef = console;
  const warn = console.warn;
  const channel = window.ipc;
  const channelPost = channel.postMessage;
  const bridge = window.__TOLVANE_INTERNALS__;

  // Kept for the record of what this document was rendered with; the scheme
  // transport is available on every system this program runs on, and the
  // channel fetch command travels like any other call.
  void osName;
  void fetchChannelDataCommand;

  const COMMAND_ENDPOINT = 'ipc://ipc.localhost/';
  const KEY_FIELD_TEXT = ',"__TOLVANE_INVOKE_KEY__":' + stringify(invokeKey) + '}';

  // Set once the scheme transport failed; it stays set until the document is
  // replaced.
  let customProtocolFailed = false;

  function runCallback(id, data) {
    bridge.runCallback(id, data);
  }

  function mediaType(headers) {
    let value = apply(headersGet, headers, ['content-type']);
    if (value === null) return '';
    // The first of several values, without parameters such as a charset.
    let at = apply(stringIndexOf, value, [',']);
    if (at >= 0) value = apply(stringSlice, value, [0, at]);
    at = apply(stringIndexOf, value, [';']);
    if (at >= 0) value = apply(stringSlice, value, [0, at]);
    return apply(stringToLowerCase, apply(stringTrim, value, []), []);
  }

  // The caller's extra headers (anything the Headers constructor takes: a
  // record, a list of pairs or a Headers object) as a record of name and
  // text without a prototype; fetch reads it without consulting any
  // iterator or getter a page could have installed, and it travels as JSON
  // as it is. Throws, so the call fails, when the constructor refuses them.
  function extraHeaders(options) {
    const record = { __proto__: null };
    const extra = options === undefined || options === null ? undefined : options.headers;
    if (extra !== undefined && extra !== null) {
      apply(headersForEach, new HeadersCtor(extra), [(value, name) => {
        record[name] = value;
      }]);
    }
    return record;
  }

  function requestHeaders(message, contentType, callback, error) {
    const record = extraHeaders(message.options);
    delete record['content-type'];
    delete record['tolvane-callback'];
    delete record['tolvane-error'];
    delete record['tolvane-invoke-key'];
    record['Content-Type'] = contentType;
    record['Tolvane-Callback'] = callback;
    record['Tolvane-Error'] = error;
    record['Tolvane-Invoke-Key'] = invokeKey;
    return record;
  }

  function failOver(message, error) {
    apply(warn, consoleRef, [
      'Tolvane: the ipc:// command transport failed; this document now sends its calls ' +
        'over the message transport instead.',
      error,
    ]);
    customProtocolFailed = true;
    // Nobody is left to catch a throw here: the call fails instead.
    try {
      postMessage(message);
    } catch (sendError) {
      runCallback(message.error, sendError);
    }
  }

  function sendOverScheme(message) {
    const cmd = '' + message.cmd;
    const callback = '' + message.callback;
    const error = '' + message.error;
    const encoded = encodePayload(message.payload);
    const init = {
      __proto__: null,
      method: 'POST',
      body: encoded.data,
      headers: requestHeaders(message, encoded.contentType, callback, error),
    };
    const onResponse = (response) => {
      const headers = apply(responseHeaders, response, []);
      const id = apply(headersGet, headers, ['Tolvane-Response']) === 'ok' ? message.callback : message.error;
      const type = mediaType(headers);
      const read = type === 'application/json' ? responseJson
        : type === 'text/plain' ? responseText : responseArrayBuffer;
      let reading;
      try {
        reading = apply(read, response, []);
      } catch (readError) {
        failOver(message, readError);
        return;
      }
      apply(promiseThen, reading, [(body) => runCallback(id, body), (readError) => failOver(message, readError)]);
    };
    let request;
    try {
      request = apply(fetchFn, window, [COMMAND_ENDPOINT + encodeComponent(cmd), init]);
    } catch (fetchError) {
      failOver(message, fetchError);
      return;
    }
    apply(promiseThen, request, [onResponse, (fetchError) => failOver(message, fetchError)]);
  }

  // JSON text of a payload as it travels inside a message: the encoder's
  // rules throughout, and {} when JSON has nothing to write for it (a
  // function, a toJSON that gives undefined), as the endpoint reads the
  // empty body such a payload gets there.
  function payloadJson(payload) {
    const wrapped = encodePayload(ownRecord({ __proto__: null, payload })).data; // '{"payload":...}' or '{}'
    return wrapped === '{}' ? '{}' : apply(stringSlice, wrapped, [11, -1]);
  }

  function sendOverMessage(message) {
    // The command as text and the headers as a record of texts, as the
    // endpoint gets them; the program reads a message in no other form.
    const options = ownRecord({
      __proto__: null,
      ...message.options,
      customProtocolIpcBlocked: customProtocolFailed,
    });
    if (options.headers !== undefined && options.headers !== null) {
      options.headers = ownRecord(extraHeaders(options));
    }
    const call = ownRecord({
      __proto__: null,
      cmd: '' + message.cmd,
      callback: message.callback,
      error: message.error,
      options,
    });
    // The key is appended to the finished JSON text rather than put on an
    // object, so no replacer, toJSON or getter ever sees it.
    const text = apply(stringSlice, encodePayload(call).data, [0, -1]) + ',"payload":' +
      payloadJson(message.payload);
    apply(channelPost, channel, [text + KEY_FIELD_TEXT]);
  }

  function postMessage(message) {
    if (customProtocolFailed) sendOverMessage(message);
    else sendOverScheme(message);
  }

  defineProperty(bridge, 'postMessage', { __proto__: null, value: postMessage });
})(
  __TEMPLATE_payload_encoder__,
  __TEMPLATE_os_name__,
  __TEMPLATE_fetch_channel_data_command__,
  __TEMPLATE_invoke_key__
);
