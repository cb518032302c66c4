// VornSDK: the launcher's page interface, registered by VornRoute Helper as
// the script extension "v8/cef_vorn_sdk". It runs in every frame before the
// page's own scripts and gives the page window.VornSDK:
//
//   VornSDK.send(text, {toDaemon: true, wait: false})
//       Hands an IPC text ("function" or "function$argument") to the
//       launcher: to the agent (toDaemon true, the default) or to the
//       meeting application (toDaemon false); wait asks the launcher to wait
//       until the text has left. Gives a promise that resolves with true once
//       the launcher took the text, and rejects with {code, message} when it
//       refused it (a page of another origin, a malformed request).
//   VornSDK.on(name, handler) / VornSDK.off(name, handler)
//       handler(argument, name) runs for every function call named `name`
//       that the launcher delivers to its pages; the name "*" receives all.
//
// Under the hood, send() is a cefQuery whose request is the JSON object
// {"method":"SendIpcMessage","text":...,"toDaemon":...,"wait":...}; the
// launcher delivers calls by running VornSDK.onIPCMessage(name, argument).
(function () {
  'use strict';
  if (window.VornSDK) return;
  var query = window.cefQuery;
  var handlers = {};

  function send(text, options) {
    options = options || {};
    return new Promise(function (resolve, reject) {
      if (typeof query !== 'function') {
        reject({code: -1, message: 'no native bridge in this page'});
        return;
      }
      query({
        request: JSON.stringify({
          method: 'SendIpcMessage',
          text: String(text),
          toDaemon: options.toDaemon !== false,
          wait: !!options.wait
        }),
        persistent: false,
        onSuccess: function () { resolve(true); },
        onFailure: function (code, message) { reject({code: code, message: message}); }
      });
    });
  }

  function on(name, handler) {
    if (typeof handler !== 'function') return;
    (handlers[name] = handlers[name] || []).push(handler);
  }

  function off(name, handler) {
    var list = handlers[name];
    if (!list) return;
    var at = list.indexOf(handler);
    if (at >= 0) list.splice(at, 1);
  }

  function onIPCMessage(name, argument) {
    var list = (handlers[name] || []).concat(handlers['*'] || []);
    list.forEach(function (handler) {
      try {
        handler(argument, name);
      } catch (e) {
        setTimeout(function () { throw e; });
      }
    });
  }

  Object.defineProperty(window, 'VornSDK', {
    value: Object.freeze({version: 1, send: send, on: on, off: off, onIPCMessage: onIPCMessage}),
    writable: false, configurable: false, enumerable: false
  });
})();
