// The page of one player instance: makes the engine's element filling the page, loads the
// movie the plug-in streams, and carries the movie's ExternalInterface calls to the plug-in
// with synchronous requests (the plug-in hands them to the host and answers with the reply, or
// first with calls into the movie that the host made while it worked).
(function () {
    "use strict";
    var config = window.RuvConfig || {};
    var element = null;
    // The page lies in the run's folder of the page's own files, "ruv://app/<own>/"; the movie's
    // relative URLs go under "ruv://app/<own>.rel/", its other URLs under "ruv://app/<own>.url/".
    var own = location.pathname.split("/")[1];
    var origin = "ruv://app/";

    function literal(value) {
        var text;
        try { text = JSON.stringify(value); } catch (e) { text = undefined; }
        return text === undefined ? "undefined" : text;
    }

    // One request object serves every call: a synchronous request has ended, and its answer
    // has been read, before the page can make the next one (a call made while a callback of
    // the movie runs starts after the answer that handed the callback over).
    var request = new XMLHttpRequest();
    function post(path, body) {
        request.open("POST", origin + own + "/" + path, false);
        request.send(body);
        return request.status === 200 ? request.responseText : "";
    }

    // Runs the calls into the movie the plug-in hands over until the reply comes.
    function settle(answer) {
        for (;;) {
            var kind = answer.charAt(0), text = answer.substring(1);
            if (kind === "R") return text === "undefined" || text === "" ? undefined : JSON.parse(text);
            if (kind !== "I") return undefined;
            answer = post("~ret", window.__ruvInvoke.apply(null, JSON.parse(text)));
        }
    }

    function call(name, args) {
        var parts = [];
        for (var i = 0; i < args.length; ++i) parts.push(literal(args[i]));
        return settle(post("~call", name + "(" + parts.join(",") + ")"));
    }

    window.RuvOnCommand = function () { return call("RuvOnCommand", arguments); };
    window.RuvOnCommand2 = function () { return call("RuvOnCommand2", arguments); };

    // A call into the movie: "F" when the movie registered no such callback, else "V" and the
    // callback's result in the value form.
    function toXml(value, depth) {
        if (depth > 64) return "<null/>";
        if (value === undefined) return "<undefined/>";
        if (value === null) return "<null/>";
        if (value === true) return "<true/>";
        if (value === false) return "<false/>";
        if (typeof value === "number") return "<number>" + value + "</number>";
        if (typeof value === "string") return "<string>" + escape(value) + "</string>";
        var out = Array.isArray(value) ? "<array>" : "<object>";
        for (var key in value) {
            if (Object.prototype.hasOwnProperty.call(value, key))
                out += "<property id=\"" + escape(key) + "\">" + toXml(value[key], depth + 1) + "</property>";
        }
        return out + (Array.isArray(value) ? "</array>" : "</object>");
    }
    function escape(text) {
        return String(text).replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;")
            .replace(/"/g, "&quot;").replace(/'/g, "&apos;");
    }
    window.__ruvInvoke = function (name, args) {
        if (!element || typeof element[name] !== "function") return "F";
        var result;
        try { result = element[name].apply(element, args); } catch (e) { result = undefined; }
        return "V" + toXml(result, 0);
    };

    // The engine hands its POST requests to fetch with a body that WebKit cannot give the
    // plug-in's scheme handler (reading it there ends the process): each such request to the
    // page's own scheme is sent again with its body as plain bytes.
    function sendBodiesAsBytes() {
        var fetchNative = window.fetch;
        window.fetch = function (input, init) {
            if (typeof Request !== "function" || !(input instanceof Request) || init !== undefined ||
                input.url.indexOf("ruv:") !== 0 || input.method === "GET" || input.method === "HEAD")
                return fetchNative.call(window, input, init);
            return input.arrayBuffer().then(function (bytes) {
                return fetchNative.call(window, input.url,
                    { method: input.method, headers: input.headers, body: bytes });
            });
        };
    }

    // A page that was never shown has no animation frames, and the engine starts ticking on its
    // own only when the page goes from shown to hidden: a page hidden from the start is told that
    // it is hidden, so that the movie runs (as in a shown page) until it is first shown.
    function tickWhileHidden() {
        if (document.hidden) document.dispatchEvent(new Event("visibilitychange"));
    }

    // The engine hears keys only while its element has the page's focus, which it otherwise
    // takes only from a click: the element takes it as soon as the engine is there, so that
    // the keys of a form whose view has the focus reach the movie from the first one on.
    function takeFocus() {
        if (element) element.focus({ preventScroll: true });
    }

    function start() {
        sendBodiesAsBytes();
        var ruffle = window.RufflePlayer.newest();
        element = ruffle.createPlayer();
        element.id = "player";
        document.body.appendChild(element);
        var options = {
            url: origin + own + "/~movie",
            polyfills: false,
            autoplay: "on",
            unmuteOverlay: "hidden",
            splashScreen: false,
            letterbox: "off",
            upgradeToHttps: false,
            warnOnUnsupportedContent: false,
            allowScriptAccess: true,
            openUrlMode: "allow",
            preferredRenderer: "webgl",
            base: origin + own + ".rel/1/2/3/4/5/6/7/8/",
            // A path's "#" (relative or absolute) is part of a file's name, as the host reads it.
            urlRewriteRules: [[/^(https?|ftp|file):\/*(.*)$/, origin + own + ".url/$1/$2"],
                              [new RegExp("^(ruv://app/(?!" + own + "\\.url/)[^#]*)#(.*)$"), "$1%23$2"]]
        };
        for (var key in config) options[key] = config[key];
        var loading = (element.ruffle ? element.ruffle() : element).load(options);
        if (loading && loading.then) loading.then(function () { takeFocus(); tickWhileHidden(); });
    }
    if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", start);
    else start();
})();
