// The engine's WebAssembly builds in the bundle. The engine ships two: one built with the
// extensions it asks the web engine for before it takes that build (SIMD, bulk memory,
// reference types, non-trapping float-to-int conversions and sign extension), and one without.
// Which file is which comes from each file's "target_features" section, the list of features
// its compiler built it for, so that the page can start compiling the engine's choice before the
// engine's own script has asked for it.
#pragma once

#include <string>
#include <vector>

namespace player {

// The features of a WebAssembly file's "target_features" section ("simd128", "bulk-memory", ...),
// those the file was built with. False when the file is no WebAssembly module, is cut short,
// or has no such section.
bool WasmTargetFeatures(const std::string& path, std::vector<std::string>& features);

struct EngineBuilds {
    std::string extensions;  // the file name of the build with the extensions, or ""
    std::string plain;       // the file name of the build without them, or ""
};
// The builds among the folder's .wasm files: each field is filled only when exactly one file is
// of its kind (a file whose features cannot be read is neither).
EngineBuilds FindEngineBuilds(const std::string& folder);

}  // namespace player
