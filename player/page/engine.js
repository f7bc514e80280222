// Starts compiling the engine's WebAssembly as soon as the page starts, before the engine's own
// script has loaded and asked for it, and keeps the compile in the player's part in the web
// process, where this page's engine and those of the pages after it take the module (see
// shareEngine in bridge.js). Only the first page of a process compiles.
//
// The engine takes its build with the extensions when the web engine validates them all; the
// probe below is one function using each (sign extension, non-trapping float-to-int, bulk
// memory, SIMD, reference types). Should the engine choose the other build after all, its
// instance of this module fails and it compiles its own, as without this script.
(function () {
    "use strict";
    if (typeof __ruvEngine !== "function" || typeof __ruvKeepEngine !== "function" || !window.WebAssembly ||
        !WebAssembly.compileStreaming)
        return;
    if (__ruvEngine("engine")) return;
    var probe = new Uint8Array([
        0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00, 0x00,  // the header
        0x01, 0x04, 0x01, 0x60, 0x00, 0x00,              // one type: () -> ()
        0x03, 0x02, 0x01, 0x00,                          // one function of it
        0x05, 0x03, 0x01, 0x00, 0x01,                    // a memory of one page
        0x0a, 0x2f, 0x01, 0x2d, 0x00,                    // its code, no locals:
        0x41, 0x00, 0xc0, 0x1a,                          //   i32.extend8_s
        0x43, 0x00, 0x00, 0x00, 0x00, 0xfc, 0x00, 0x1a,  //   i32.trunc_sat_f32_s
        0x41, 0x00, 0x41, 0x00, 0x41, 0x00, 0xfc, 0x0b, 0x00,  // memory.fill
        0xfd, 0x0c, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x1a,  // v128.const
        0xd0, 0x70, 0x1a,                                //   ref.null func
        0x0b]);
    // The bytes come from the player's part, which reads the file itself (through the scheme,
    // the 14 MB would keep this process's thread from the page's own scripts for half a second).
    var bytes = typeof __ruvEngineBytes === "function"
        ? __ruvEngineBytes(WebAssembly.validate(probe) ? "extensions" : "plain") : null;
    if (!(bytes instanceof ArrayBuffer)) return;
    var compile = WebAssembly.compileStreaming(
        new Response(bytes, { status: 200, headers: { "Content-Type": "application/wasm" } }));
    compile.catch(function () {});  // a compile that fails leaves each page to compile its own
    __ruvKeepEngine("engine", compile);
    // How the page's engine came is on its root element: "ahead" for this compile.
    document.documentElement.dataset.engine = "ahead";
})();
