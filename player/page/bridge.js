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

    // An error that no script caught (the engine's own among them) goes to the console with its
    // stack, which names the engine's functions where it stopped.
    window.addEventListener("error", function (event) {
        var error = event.error;
        if (error && error.stack) console.log("uncaught " + String(error) + "\n" + error.stack);
        if (error) startFailed();
    });

    // The web engine's compiled WebAssembly sometimes runs the engine's start wrongly (a panic,
    // a call stack that overflows): an error that no script catches, or a load that fails, while
    // the engine builds its player, before it asks for its movie. The engine then never asks,
    // and the form would stay without its movie. Nothing of the movie has run yet, so the page
    // starts again, once (the window's name, which a reload keeps, says it did); a start that
    // fails again stays as it is, and the plug-in logs that the page did not ask for its movie.
    var restarted = "ruv-started-again", starting = false;
    function startFailed() {
        if (!starting) return;
        starting = false;
        if (window.name === restarted) return;
        window.name = restarted;
        location.reload();
    }

    function literal(value) {
        var text;
        try { text = JSON.stringify(value); } catch (e) { text = undefined; }
        return text === undefined ? "undefined" : text;
    }

    // The player's part in the web process gives the page a synchronous road of its own to the
    // plug-in; without it (or before it is open), a synchronous request. One request object
    // serves every call: a synchronous request has ended, and its answer has been read, before
    // the page can make the next one (a call made while a callback of the movie runs starts
    // after the answer that handed the callback over).
    var request = new XMLHttpRequest();
    var channel = window.__ruvPost;
    function post(path, body) {
        if (typeof channel === "function") {
            var answer = channel(path, body);
            if (typeof answer === "string") return answer;
        }
        request.open("POST", origin + own + "/" + path, false);
        request.send(body);
        return request.status === 200 ? request.responseText : "";
    }

    // Runs the calls into the movie the plug-in hands over until the reply comes (on the road of
    // requests; on the channel the player's part in the web process runs them and hands over the
    // reply alone).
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
    // A callback that throws answers undefined, as before; what it threw goes to the console
    // with its stack, as an uncaught error does (the engine's own errors show only there).
    window.__ruvInvoke = function (name, args) {
        if (!element || typeof element[name] !== "function") return "F";
        var result;
        try {
            result = element[name].apply(element, args);
        } catch (e) {
            result = undefined;
            try {
                console.log("the movie's " + name + " threw " + String(e) + (e && e.stack ? "\n" + e.stack : ""));
            } catch (ignored) {
            }
        }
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

    // The engine's audio runs only while something sounds. The engine mixes its sounds into
    // short buffers, each played by a buffer source whose end asks for the next one. Once a few
    // buffers in a row came out silent, the next ones are not played: their ends come from
    // timers on a clock of the page, which the engine takes for the context's, and the real
    // context is suspended when its last buffer has played (WebKit's audio thread rests). The
    // first buffer with a sound in it resumes the context and plays at its time. The engine's
    // own resume and suspend (it pauses the movie) start and stop that clock; the engine sees
    // the state it asked for, and __ruvAudioState() tells the real one.
    var contexts = [];
    window.__ruvAudioState = function () {
        return contexts.length ? contexts[contexts.length - 1].realState : "none";
    };
    function quietAudio() {
        var Native = window.AudioContext || window.webkitAudioContext;
        if (typeof Native !== "function") return;
        var kSilentToRest = 4;
        var base = window.BaseAudioContext ? BaseAudioContext.prototype : Native.prototype;
        var stateProperty = Object.getOwnPropertyDescriptor(base, "state");
        var timeProperty = Object.getOwnPropertyDescriptor(base, "currentTime");
        if (!stateProperty || !stateProperty.get || !timeProperty || !timeProperty.get) return;
        var stateOf = stateProperty.get, timeOf = timeProperty.get;
        function sounds(buffer) {
            if (!buffer) return false;
            for (var c = 0; c < buffer.numberOfChannels; ++c) {
                var data = buffer.getChannelData(c);
                for (var i = 0; i < data.length; ++i) if (data[i] !== 0) return true;
            }
            return false;
        }
        class QuietContext extends Native {
            constructor(options) {
                super(options);
                this.wanted = true;    // the engine's resume and suspend
                this.silent = 0;       // buffers in a row without a sound
                this.live = 0;         // buffers on the real context, not yet ended
                this.offset = 0;       // the engine's time less the real context's
                this.rest = {time: 0, at: performance.now()};  // the page's clock while the context rests
                this.waiting = [];     // buffers that end by a timer: {node, end}
                Native.prototype.suspend.call(this);
                contexts.push(this);
            }
            get realState() { return stateOf.call(this); }
            get state() { return this.wanted ? "running" : "suspended"; }
            get currentTime() {
                if (!this.rest) return timeOf.call(this) + this.offset;
                return this.rest.time + (this.wanted ? (performance.now() - this.rest.at) / 1000 : 0);
            }
            resume() {
                if (!this.wanted) {
                    this.wanted = true;
                    if (this.rest) {
                        this.rest.at = performance.now();
                        this.waiting.forEach(this.timeEnd, this);
                    }
                }
                return this.rest ? Promise.resolve() : Native.prototype.resume.call(this);
            }
            suspend() {
                if (this.wanted) {
                    if (this.rest) this.rest.time = this.currentTime;
                    this.wanted = false;
                    this.waiting.forEach(function (w) { clearTimeout(w.timer); });
                }
                return this.rest ? Promise.resolve() : Native.prototype.suspend.call(this);
            }
            close() {
                this.waiting.forEach(function (w) { clearTimeout(w.timer); });
                this.waiting = [];
                var at = contexts.indexOf(this);
                if (at >= 0) contexts.splice(at, 1);
                return Native.prototype.close.call(this);
            }
            createBufferSource() {
                if (this.rest) return new RestingSource(this);
                var node = Native.prototype.createBufferSource.call(this), context = this, start = node.start;
                node.start = function (when) { context.play(node, start, when || 0); };
                return node;
            }
            play(node, start, when) {
                this.silent = sounds(node.buffer) ? 0 : this.silent + 1;
                if (this.silent === 0 && this.rest) this.wake();
                if (this.silent < kSilentToRest && !this.rest) {
                    if (node instanceof RestingSource) {
                        var real = Native.prototype.createBufferSource.call(this), from = node;
                        real.buffer = node.buffer;
                        node.targets.forEach(function (target) { real.connect(target); });
                        real.onended = function (event) { if (from.onended) from.onended(event); };
                        node = real;
                        start = real.start;
                    }
                    ++this.live;
                    var context = this;
                    node.addEventListener("ended", function () {
                        if (--context.live === 0) context.tryRest();
                    });
                    start.call(node, Math.max(when - this.offset, timeOf.call(this)));
                    return;
                }
                var waiting = {node: node, end: when + node.buffer.duration, timer: 0};
                this.waiting.push(waiting);
                if (this.wanted) this.timeEnd(waiting);
                this.tryRest();
            }
            timeEnd(waiting) {
                var context = this;
                waiting.timer = setTimeout(function () {
                    context.waiting.splice(context.waiting.indexOf(waiting), 1);
                    waiting.node.dispatchEvent(new Event("ended"));
                }, Math.max(0, (waiting.end - this.currentTime) * 1000));
            }
            // The real context rests once only silent buffers are left.
            tryRest() {
                if (this.rest || this.live > 0 || this.silent < kSilentToRest) return;
                this.rest = {time: this.currentTime, at: performance.now()};
                Native.prototype.suspend.call(this);
            }
            wake() {
                var time = this.currentTime;
                this.rest = null;
                this.offset = time - timeOf.call(this);
                if (this.wanted) Native.prototype.resume.call(this);
            }
        }
        // What the engine gets for a buffer source while the context rests: it holds what the
        // engine sets (its buffer, its end's handler, what it connects to) and plays by its
        // context, which makes a real node of it when its buffer sounds. The engine makes one for
        // each short buffer of its mix, dozens a second, and a real node is far heavier to make
        // and to collect.
        class RestingSource {
            constructor(context) {
                this.context = context;
                this.buffer = null;
                this.onended = null;
                this.targets = [];
            }
            connect(target) {
                this.targets.push(target);
                return target;
            }
            start(when) { this.context.play(this, null, when || 0); }
            dispatchEvent(event) {
                if (this.onended) this.onended(event);
                return true;
            }
        }
        window.AudioContext = QuietContext;
        if (window.webkitAudioContext) window.webkitAudioContext = QuietContext;
    }

    // The engine renders every frame of its movie, whether or not anything on its stage moved,
    // and whether or not the page is seen. Its WebGL renderer draws only its stage (it has no
    // pictures of its own off the screen: it does not support BitmapData.draw nor cached
    // bitmaps), and it draws each frame whole, from a clear: a frame whose calls are those of the
    // frame before, value for value, is the same picture.
    // - The WebGL calls of each animation frame are held until the frame ends. When they are the
    //   calls of the last frame that ran, and nothing used the context nor sized a canvas since,
    //   the frame is left out: the context is as that frame left it, and while the page is shown
    //   the canvas keeps showing it (a frame that ran while the page was hidden is not left out
    //   once it is shown). Else they run, in their order.
    // - While the page is hidden, the draws among them are left out.
    // - A call that answers something, or whose values cannot be kept, runs the calls held before
    //   it, and the rest of the frame runs as it comes.
    // So the first frame after the page is shown again, or after any change, is drawn whole.
    // __ruvStageDraws() tells the draw calls made, those left out while hidden, and the frames
    // left out as unchanged while shown.
    var stageDraws = { drawn: 0, left: 0, same: 0 };
    window.__ruvStageDraws = function () {
        return stageDraws.drawn + " " + stageDraws.left + " " + stageDraws.same;
    };
    function drawOnlyChanges() {
        var Gl = window.WebGL2RenderingContext;
        if (typeof Gl !== "function") return;
        var draws = ["drawElements", "drawArrays", "drawElementsInstanced", "drawArraysInstanced", "drawRangeElements",
                     "clear", "blitFramebuffer"];
        var drawing = {};
        draws.forEach(function (name) { drawing[name] = true; });
        // The calls that answer nothing and only set the context's state or draw.
        var holdable = draws.concat([
            "activeTexture", "bindBuffer", "bindBufferBase", "bindBufferRange", "bindFramebuffer", "bindRenderbuffer",
            "bindSampler", "bindTexture", "bindVertexArray", "blendColor", "blendEquation", "blendEquationSeparate",
            "blendFunc", "blendFuncSeparate", "bufferData", "bufferSubData", "clearBufferfi", "clearBufferfv",
            "clearBufferiv", "clearBufferuiv", "clearColor", "clearDepth", "clearStencil", "colorMask", "cullFace",
            "depthFunc", "depthMask", "depthRange", "disable", "disableVertexAttribArray", "drawBuffers", "enable",
            "enableVertexAttribArray", "framebufferRenderbuffer", "framebufferTexture2D", "frontFace",
            "invalidateFramebuffer", "lineWidth", "pixelStorei", "polygonOffset", "readBuffer", "sampleCoverage",
            "samplerParameterf", "samplerParameteri", "scissor", "stencilFunc", "stencilFuncSeparate", "stencilMask",
            "stencilMaskSeparate", "stencilOp", "stencilOpSeparate", "texImage2D", "texParameterf", "texParameteri",
            "texSubImage2D", "useProgram", "vertexAttribDivisor", "vertexAttribIPointer", "vertexAttribPointer",
            "viewport"]);
        [1, 2, 3, 4].forEach(function (n) {
            ["f", "i", "ui"].forEach(function (type) { holdable.push("uniform" + n + type, "uniform" + n + type + "v"); });
            holdable.push("vertexAttrib" + n + "f", "vertexAttrib" + n + "fv");
        });
        ["2", "3", "4", "2x3", "2x4", "3x2", "3x4", "4x2", "4x3"].forEach(function (shape) {
            holdable.push("uniformMatrix" + shape + "fv");
        });
        var handles = ["WebGLBuffer", "WebGLFramebuffer", "WebGLProgram", "WebGLRenderbuffer", "WebGLSampler",
                       "WebGLTexture", "WebGLUniformLocation", "WebGLVertexArrayObject"]
            .map(function (name) { return window[name]; })
            .filter(function (type) { return typeof type === "function"; });
        var kMaxKept = 1 << 20;  // bytes of one value
        var unkept = {};
        // A value as it is held: numbers and the like, the context's objects themselves, copies
        // of arrays (the engine's views of its memory change as it runs on); else unkept.
        function keep(value) {
            var type = typeof value;
            if (value === null || type === "undefined" || type === "number" || type === "boolean") return value;
            if (ArrayBuffer.isView(value)) {
                return value instanceof DataView || value.byteLength > kMaxKept ? unkept : value.slice();
            }
            if (Array.isArray(value)) {
                if (value.length > kMaxKept / 8) return unkept;
                for (var i = 0; i < value.length; ++i) if (typeof value[i] !== "number") return unkept;
                return value.slice();
            }
            for (var h = 0; h < handles.length; ++h) if (value instanceof handles[h]) return value;
            return unkept;
        }
        // Whether a call's own values are, once kept, those of a held call: compared where they
        // are, so that a frame that repeats the last one copies nothing. A frame is that frame
        // again when its calls, one by one and no more of them, keep as that frame's calls.
        // (A zero and its negative are told apart: a kept call runs with the kept values.)
        function identical(a, b) { return a === b && (a !== 0 || 1 / a === 1 / b); }
        function keepsAs(value, kept) {
            if (identical(value, kept)) return true;  // numbers and the like, and the context's objects
            if (!value || !kept || typeof value !== "object" || value.constructor !== kept.constructor ||
                value.length !== kept.length)
                return false;
            if (!Array.isArray(value) &&
                (!ArrayBuffer.isView(value) || value instanceof DataView || value.byteLength > kMaxKept))
                return false;
            for (var i = 0; i < value.length; ++i) if (!identical(value[i], kept[i])) return false;
            return true;
        }
        var real = {};
        var held = null;     // the running animation frame's calls, while they are held
        var last = null;     // the calls of the last frame drawn from held calls
        var repeats = false;  // the held calls are that frame's own first calls, in their order
        var spare = null;    // the calls of a frame left out, whose array the next frame takes
        var touched = true;  // the context was used, or a canvas sized, since that frame
        var showsLast = false;  // the canvas shows that frame (it was not hidden then)
        function run(context, name, args) {
            if (drawing[name] === true) {
                if (document.hidden) {
                    ++stageDraws.left;
                    return undefined;
                }
                ++stageDraws.drawn;
            }
            return real[name].apply(context, args);
        }
        function release() {
            var calls = held;
            held = null;
            touched = true;  // until all of them ran (a call that throws leaves the rest out)
            for (var i = 0; i < calls.length; ++i) run(calls[i].context, calls[i].name, calls[i].args);
            return calls;
        }
        // Within a frame: the held calls run now, and the rest of the frame runs as it comes (the
        // next frame is drawn, whatever its calls).
        function runHeld() {
            if (held) release();
            touched = true;
        }
        function endFrame() {
            if (!held) return;
            var calls = held;
            if (!calls.length) {
                held = null;
            } else if (!touched && repeats && calls.length === last.length && (document.hidden || showsLast)) {
                held = null;
                spare = calls;
                if (!document.hidden) ++stageDraws.same;
                else for (var i = 0; i < calls.length; ++i) if (drawing[calls[i].name] === true) ++stageDraws.left;
            } else {
                last = release();
                touched = false;
                showsLast = !document.hidden;
            }
        }
        Object.getOwnPropertyNames(Gl.prototype).forEach(function (name) {
            var property = Object.getOwnPropertyDescriptor(Gl.prototype, name);
            if (name === "constructor" || !property || typeof property.value !== "function") return;
            real[name] = property.value;
            var mayHold = holdable.indexOf(name) >= 0;
            // The call's own arguments are read where they are and handed on as they came: a
            // frame that repeats the last one makes no garbage of its own.
            Gl.prototype[name] = function () {
                if (held) {
                    var next = repeats && held.length < last.length ? last[held.length] : null;
                    if (mayHold && next && next.name === name && next.context === this &&
                        next.args.length === arguments.length) {
                        var i = 0;
                        while (i < arguments.length && keepsAs(arguments[i], next.args[i])) ++i;
                        if (i === arguments.length) {
                            held.push(next);
                            return undefined;
                        }
                    }
                    repeats = false;
                    var args = mayHold ? [] : null;
                    for (var j = 0; args && j < arguments.length; ++j) {
                        var value = keep(arguments[j]);
                        if (value === unkept) args = null;
                        else args.push(value);
                    }
                    if (args) {
                        held.push({ context: this, name: name, args: args });
                        return undefined;
                    }
                }
                runHeld();
                return run(this, name, arguments);
            };
        });
        // Sizing a canvas clears it, even to the size it has, and a canvas read as a picture shows
        // what was drawn so far: the calls held before either run first.
        ["width", "height"].forEach(function (key) {
            var property = Object.getOwnPropertyDescriptor(HTMLCanvasElement.prototype, key);
            if (!property || !property.set || !property.configurable) return;
            Object.defineProperty(HTMLCanvasElement.prototype, key, {
                get: property.get,
                set: function (value) {
                    runHeld();
                    property.set.call(this, value);
                },
                enumerable: property.enumerable,
                configurable: true
            });
        });
        ["toDataURL", "toBlob"].forEach(function (name) {
            var read = HTMLCanvasElement.prototype[name];
            if (typeof read !== "function") return;
            HTMLCanvasElement.prototype[name] = function () {
                if (held) runHeld();
                return read.apply(this, arguments);
            };
        });
        var requestFrame = window.requestAnimationFrame;
        if (typeof requestFrame !== "function") return;
        window.requestAnimationFrame = function (callback) {
            if (typeof callback !== "function") return requestFrame.apply(window, arguments);
            return requestFrame.call(window, function (time) {
                if (held) return callback(time);
                held = spare || [];
                held.length = 0;
                spare = null;
                repeats = last !== null;
                try {
                    return callback(time);
                } finally {
                    endFrame();
                }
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

    // The engine's WebAssembly is compiled once in the process: the first page to start keeps
    // its compile (the promise of the module, kept by the player's part in the web process; most
    // often engine.js started it as the page started), and the pages after it, or beside it,
    // instantiate that module. Should that compile fail, a page compiles on its own.
    function shareEngine() {
        var streaming = WebAssembly.instantiateStreaming, compiling = WebAssembly.compileStreaming;
        if (!streaming || !compiling || typeof __ruvEngine !== "function" || typeof __ruvKeepEngine !== "function")
            return;
        // The engine fetches its build before it instantiates it. While a module is kept, that
        // fetch gets an empty answer here, which the instantiation below never reads: through
        // the scheme, the 14 MB would keep this process's one thread from every page's scripts
        // for half a second. Should the kept module fail, the build is fetched then.
        var fetching = window.fetch, builds = [];
        if (typeof __ruvEngineBuild === "function") {
            ["extensions", "plain"].forEach(function (kind) {
                var name = __ruvEngineBuild(kind);
                if (typeof name === "string" && name) builds.push(new URL("ruffle/" + name, location.href).href);
            });
        }
        var answered = null;  // the build whose fetch was answered here
        if (fetching && builds.length) {
            window.fetch = function (input) {
                var url = input instanceof Request ? input.url : String(input);
                if (builds.indexOf(url) >= 0 && __ruvEngine("engine")) {
                    answered = url;
                    // Said on the root element: the engine's fetch of its build was answered here.
                    document.documentElement.dataset.build = "kept";
                    return Promise.resolve(new Response(new ArrayBuffer(0),
                                                        { status: 200, headers: { "Content-Type": "application/wasm" } }));
                }
                return fetching.apply(window, arguments);
            };
        }
        // How far this page's engine came, for the log of a page that is late to ask for its
        // movie (the plug-in reads it then).
        function state(text) { window.__ruvEngineState = text; }
        state("not asked for");
        function settled(promise, what) {
            return promise.then(function (value) {
                state(what + " done");
                return value;
            }, function (error) {
                state(what + " failed: " + String(error));
                throw error;
            });
        }
        function instantiate(module, imports) {
            return settled(WebAssembly.instantiate(module, imports), "the instantiation").then(function (instance) {
                return { module: module, instance: instance };
            });
        }
        WebAssembly.instantiateStreaming = function (source, imports) {
            state("asked for");
            return Promise.resolve(source).then(function (response) {
                // How the page's engine came is on its root element: "ahead" (this page's
                // compile, started by engine.js), "shared" (another page's) or "compiled" (its own
                // now).
                var root = document.documentElement;
                // The scheme's responses carry no address: the engine's build is the one the
                // engine chose, the same in every page of the process.
                var kept = __ruvEngine("engine");
                var own = function () {
                    root.dataset.engine = "compiled";
                    state("compiling its own after the kept one failed");
                    return settled(streaming.call(WebAssembly, answered ? fetching.call(window, answered) : response,
                                                  imports), "its own compile");
                };
                if (kept && typeof kept.then === "function") {
                    if (root.dataset.engine !== "ahead") root.dataset.engine = "shared";
                    state("waiting for the kept compile (" + root.dataset.engine + ")");
                    return settled(kept, "the kept compile").then(function (module) {
                        return instantiate(module, imports);
                    }).catch(own);
                }
                root.dataset.engine = "compiled";
                var compiled = compiling.call(WebAssembly, response);
                __ruvKeepEngine("engine", compiled);
                state("compiling its own");
                return settled(compiled, "its own compile").then(function (module) {
                    return instantiate(module, imports);
                });
            });
        };
    }

    function start() {
        sendBodiesAsBytes();
        shareEngine();
        quietAudio();
        drawOnlyChanges();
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
        if (loading && loading.then) {
            starting = true;
            loading.then(function () {
                starting = false;
                takeFocus();
                tickWhileHidden();
            }, startFailed);
        }
    }
    if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", start);
    else start();
})();
