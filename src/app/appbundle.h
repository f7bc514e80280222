// Where the application's parts are, from the bundle layout:
//
//   MyApp.app/Contents/MacOS/MyApp                                   the runtime (or a link)
//   MyApp.app/Contents/Resources/qel.dat                             the package
//   MyApp.app/Contents/Resources/Flash Player.plugin/Contents/Linux/Flash Player.so
//
// The Resources folder itself is CocoaHelper::GetResourceDir.
#pragma once

#include <wx/string.h>

namespace AppBundle {

// The system's plug-in folder, used when the bundle carries no plug-in.
constexpr const char* kSystemPluginDir = "/usr/lib/mozilla/plugins";
constexpr const char* kPluginBundleName = "Flash Player.plugin";

// The running executable's path (/proc/self/exe).
wxString GetExecutablePath();
// The bundle's name: its folder's name without ".app"; the executable's name when it does not
// run inside a bundle.
wxString GetBundleName();
wxString BundleNameFromExecutable(const wxString& executablePath);
// The bundle's own path: the "X.app" folder when the executable is X.app/Contents/MacOS/X, else
// the executable itself.
wxString GetBundlePath();
wxString BundlePathFromExecutable(const wxString& executablePath);
// "Flash Player.plugin" in the Resources folder when that is a folder, else in the system's
// plug-in folder.
wxString FindPluginPath(const wxString& resourceDir);

}  // namespace AppBundle
