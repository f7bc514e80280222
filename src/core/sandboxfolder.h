// The application's own sandbox folder ($XDG_DATA_HOME/<bundle name>), published by start-up
// once the plug-in path redirection has made it, and read by the modules. Empty until then (and
// in programs without start-up). Safe from any thread.
#pragma once

#include <string>

// The folder without a final separator; "" clears it.
void SetSandboxFolder(const std::string& folder);
std::string GetSandboxFolder();
