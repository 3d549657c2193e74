/*
 * Builds the scripts injected into every page. First comes a per-window bridge that carries
 * commands to the native side over a WebKit message handler and keeps event listeners in the page.
 * Then a global API is built on that bridge, and finally dialog and notification namespaces are
 * added to the global API. Each later script looks up the object the earlier one defined and does
 * nothing if that object is absent or its own part already exists. So the bridge must run first,
 * then the three global scripts in the order global_scripts() returns them, and running any of
 * them twice is harmless.
 */
#include "context/global_scripts.h"

namespace quillet::context {
namespace {

// The bridge posts [kind, command, payload] and resolves with the parsed JSON of an "ok" answer,
// or rejects with the text of any other answer; without the message handler every call rejects.
// Byte arguments (an ArrayBuffer or any typed view) are sent as base64, built in 32768-byte chunks
// so String.fromCharCode.apply never gets too long an argument list; any other value is sent as
// JSON, with undefined sent as {}. Listeners live only in the page, under ids from a page-local
// counter. __deliver iterates a copy of the entries, so a handler may unlisten during delivery,
// and a throwing handler is logged without stopping the rest.
constexpr std::string_view kBridge = R"JS((function () {
  'use strict';
  if (window.__QUILLET_INTERNALS__) return;
  var LABEL = __LABEL__;
  var port = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.quillet;
  var listeners = new Map();
  var nextId = 1;

  // Messages are [kind, command, payload]: kind "json" with the arguments as JSON
  // text, or "bytes" with a base64 payload. The answer is ["ok", json] or
  // ["err", text].
  function post(kind, cmd, payload) {
    if (!port) return Promise.reject('the native bridge is not available');
    return Promise.resolve(port.postMessage([kind, cmd, payload])).then(function (answer) {
      if (answer[0] === 'ok') return JSON.parse(answer[1]);
      throw String(answer[1]);
    });
  }

  function toBase64(bytes) {
    var binary = '';
    for (var i = 0; i < bytes.length; i += 0x8000) {
      binary += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    }
    return btoa(binary);
  }

  function invoke(cmd, args) {
    if (args instanceof ArrayBuffer) args = new Uint8Array(args);
    if (ArrayBuffer.isView(args)) {
      var view = new Uint8Array(args.buffer, args.byteOffset, args.byteLength);
      return post('bytes', String(cmd), toBase64(view));
    }
    return post('json', String(cmd), JSON.stringify(args === undefined ? {} : args));
  }

  function listen(event, handler) {
    var id = nextId++;
    if (!listeners.has(event)) listeners.set(event, new Map());
    listeners.get(event).set(id, handler);
    return Promise.resolve(id);
  }

  function unlisten(event, id) {
    var forEvent = listeners.get(event);
    if (forEvent) {
      forEvent.delete(id);
      if (forEvent.size === 0) listeners.delete(event);
    }
    return Promise.resolve();
  }

  function emit(event, payload) {
    return invoke('plugin:event|emit', { event: String(event), payload: payload === undefined ? null : payload });
  }

  function deliver(event, payload) {
    var forEvent = listeners.get(event);
    if (!forEvent) return;
    Array.from(forEvent.entries()).forEach(function (entry) {
      try {
        entry[1]({ event: event, id: entry[0], payload: payload });
      } catch (error) {
        console.error(error);
      }
    });
  }

  Object.defineProperty(window, '__QUILLET_INTERNALS__', {
    value: Object.freeze({
      invoke: invoke, listen: listen, unlisten: unlisten, emit: emit,
      windowLabel: LABEL, __deliver: deliver,
      // Where the page was when the bridge arrived: before any of its scripts.
      __injected: Object.freeze({ readyState: document.readyState, scripts: document.scripts.length })
    }),
    writable: false, configurable: false, enumerable: false
  });
})();
)JS";

// Builds window.__QUILLET__ on the bridge. Window-handle methods become snake-case commands sent
// with the window's label, so "isMaximized" gives "plugin:window|is_maximized". The grant table in
// window_capability.cpp holds "internal_toggle_maximize" but none of the action commands such as
// "minimize" or "start_dragging". The global property is non-writable, but the api object is not
// frozen, which lets the dialog and notification scripts attach to it. The drag listener ignores
// non-primary buttons and presses on controls or links. An event.detail of 2 marks a double
// click's second press, and a refused command is swallowed by the empty catch.
constexpr std::string_view kGlobal = R"JS((function () {
  'use strict';
  var bridge = window.__QUILLET_INTERNALS__;
  if (!bridge || window.__QUILLET__) return;
  var invoke = bridge.invoke;

  function windowHandle(label) {
    function call(command, extra) {
      var args = Object.assign({ label: label }, extra || {});
      return invoke('plugin:window|' + command, args);
    }
    var handle = { label: label };
    ['isMaximized', 'isMinimized', 'isFocused', 'isVisible', 'isDecorated', 'isResizable',
     'isFullscreen', 'isClosable', 'isMaximizable', 'isMinimizable', 'isAlwaysOnTop', 'isEnabled',
     'innerSize', 'outerSize', 'innerPosition', 'outerPosition', 'scaleFactor', 'title', 'theme',
     'currentMonitor', 'primaryMonitor', 'availableMonitors', 'cursorPosition'].forEach(function (name) {
      var command = name.replace(/[A-Z]/g, function (c) { return '_' + c.toLowerCase(); });
      handle[name] = function () { return call(command); };
    });
    // Actions: the shell refuses these for the pages; they exist so a page can try
    // them and fall back to the program's own window commands.
    ['minimize', 'maximize', 'unmaximize', 'toggleMaximize', 'close', 'hide', 'show', 'setFocus',
     'startDragging', 'destroy'].forEach(function (name) {
      var command = name.replace(/[A-Z]/g, function (c) { return '_' + c.toLowerCase(); });
      handle[name] = function () { return call(command); };
    });
    handle.internalToggleMaximize = function () { return call('internal_toggle_maximize'); };
    handle.listen = function (event, handler) {
      return bridge.listen(event, handler).then(function (id) {
        return function () { return bridge.unlisten(event, id); };
      });
    };
    handle.onResized = function (handler) { return handle.listen('window:resized', handler); };
    handle.onFocusChanged = function (handler) { return handle.listen('window:focus-changed', handler); };
    handle.onDragDropEvent = function (handler) { return handle.listen('webview:drag-drop', handler); };
    return handle;
  }

  function listen(event, handler) {
    return bridge.listen(event, handler).then(function (id) {
      return function () { return bridge.unlisten(event, id); };
    });
  }

  var api = {
    core: {
      invoke: invoke,
      isShell: function () { return true; }
    },
    event: {
      listen: listen,
      once: function (event, handler) {
        var stop = null;
        return listen(event, function (message) {
          if (stop) stop();
          handler(message);
        }).then(function (unlisten) { stop = unlisten; return unlisten; });
      },
      unlisten: bridge.unlisten,
      emit: bridge.emit,
      emitTo: function (target, event, payload) {
        return invoke('plugin:event|emit_to', { target: String(target), event: String(event), payload: payload === undefined ? null : payload });
      }
    },
    window: {
      getCurrentWindow: function () { return windowHandle(bridge.windowLabel); },
      getAllWindows: function () { return invoke('plugin:window|get_all_windows', {}); }
    },
    webview: {
      getCurrentWebview: function () { return windowHandle(bridge.windowLabel); }
    },
    app: {
      getName: function () { return invoke('plugin:app|name', {}); },
      getVersion: function () { return invoke('plugin:app|version', {}); },
      getIdentifier: function () { return invoke('plugin:app|identifier', {}); }
    },
    path: {
      basename: function (path) { return invoke('plugin:path|basename', { path: path }); },
      dirname: function (path) { return invoke('plugin:path|dirname', { path: path }); },
      extname: function (path) { return invoke('plugin:path|extname', { path: path }); },
      join: function () { return invoke('plugin:path|join', { paths: Array.from(arguments) }); }
    }
  };
  Object.defineProperty(window, '__QUILLET__', { value: api, writable: false, configurable: false });

  // Drag regions: an element marked data-quillet-drag-region moves the window on
  // a press (a shell window action, refused to the pages, so the page's own
  // handler does the moving) and toggles maximize on a double press.
  document.addEventListener('mousedown', function (event) {
    if (event.button !== 0 || !(event.target instanceof Element)) return;
    var region = event.target.closest('[data-quillet-drag-region]');
    if (!region || event.target.closest('button, a, input, select, textarea')) return;
    var command = event.detail === 2 ? 'internal_toggle_maximize' : 'start_dragging';
    invoke('plugin:window|' + command, { label: bridge.windowLabel }).catch(function () {});
  });
})();
)JS";

// Adds api.dialog, where a string second argument is taken as the title. ask and confirm send a
// fixed button set but merge the caller's options after it, so the caller's buttons win. Their
// promise resolves true only for an answer of true, or of "Yes" for ask and "Ok" for confirm, and
// false for anything else.
constexpr std::string_view kDialog = R"JS((function () {
  'use strict';
  var api = window.__QUILLET__;
  if (!api || api.dialog) return;
  var invoke = api.core.invoke;
  api.dialog = {
    open: function (options) { return invoke('plugin:dialog|open', { options: options || {} }); },
    save: function (options) { return invoke('plugin:dialog|save', { options: options || {} }); },
    message: function (message, options) {
      if (typeof options === 'string') options = { title: options };
      return invoke('plugin:dialog|message', Object.assign({ message: String(message) }, options || {}));
    },
    ask: function (message, options) {
      if (typeof options === 'string') options = { title: options };
      return invoke('plugin:dialog|message', Object.assign({ message: String(message), buttons: 'YesNo' }, options || {}))
        .then(function (answer) { return answer === true || answer === 'Yes'; });
    },
    confirm: function (message, options) {
      if (typeof options === 'string') options = { title: options };
      return invoke('plugin:dialog|message', Object.assign({ message: String(message), buttons: 'OkCancel' }, options || {}))
        .then(function (answer) { return answer === true || answer === 'Ok'; });
    }
  };
})();
)JS";

// Adds api.notification; a bare string passed to sendNotification becomes { title: string }, and
// missing options are sent as {}.
constexpr std::string_view kNotification = R"JS((function () {
  'use strict';
  var api = window.__QUILLET__;
  if (!api || api.notification) return;
  var invoke = api.core.invoke;
  api.notification = {
    isPermissionGranted: function () { return invoke('plugin:notification|is_permission_granted', {}); },
    requestPermission: function () { return invoke('plugin:notification|request_permission', {}); },
    sendNotification: function (options) {
      if (typeof options === 'string') options = { title: options };
      return invoke('plugin:notification|notify', { options: options || {} });
    }
  };
})();
)JS";

}  // namespace

std::string bridge_script(std::string_view window_label) {
  // The label is one of the program's own window labels; it is still written as
  // a JSON string literal so that no label can change the script.
  std::string literal = "\"";
  // The label is escaped into a quoted literal: a quote or backslash gets a backslash in front,
  // and characters below 0x20 are dropped. So the label a"b becomes "a\"b", and bytes from 0x80 up
  // pass through unchanged.
  for (char c : window_label) {
    if (c == '"' || c == '\\') literal.push_back('\\');
    if (static_cast<unsigned char>(c) < 0x20) continue;
    literal.push_back(c);
  }
  literal.push_back('"');
  std::string script(kBridge);
  // Nine is the length of "__LABEL__"; only the first occurrence is replaced, and the bridge text
  // holds exactly one.
  script.replace(script.find("__LABEL__"), 9, literal);
  return script;
}

const std::array<std::string_view, 3>& global_scripts() {
  // The global object comes first, because the dialog and notification scripts return early when
  // window.__QUILLET__ is missing.
  static const std::array<std::string_view, 3> scripts{kGlobal, kDialog, kNotification};
  return scripts;
}

}  // namespace quillet::context
