// Runs before each bundle: gives the script engine (Qt's QJSEngine) what the
// libraries expect of a browser-like global and mends two of its deviations.
var window = this;
var console = (function () {
  // Scripts print nothing: their messages could hold the user's text.
  var silent = function () {};
  return { log: silent, info: silent, warn: silent, error: silent, debug: silent, trace: silent };
})();
(function () {
  // Object.isFrozen(null) must answer true (ES2015); the engine throws.
  var isFrozen = Object.isFrozen;
  Object.isFrozen = function (value) {
    return value === null || (typeof value !== 'object' && typeof value !== 'function') ? true : isFrozen(value);
  };
  // The engine's RegExp source puts a backslash before every "/", also before
  // one that is already escaped ("\/" comes back as "\\/"), so a pattern built
  // from another one's source matches a backslash. Drop the extra one.
  if (/\//.source !== '\\/') {
    var descriptor = Object.getOwnPropertyDescriptor(RegExp.prototype, 'source');
    var getSource = descriptor.get;
    Object.defineProperty(RegExp.prototype, 'source', {
      configurable: true,
      get: function () {
        return getSource.call(this).replace(/(\\+)\//g, function (match, slashes) {
          return (slashes.length % 2 === 0 ? slashes.slice(1) : slashes) + '/';
        });
      },
    });
  }
})();
