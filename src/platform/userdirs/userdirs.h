// The user's folders by the XDG rules. Every path is absolute and has no final separator; an
// empty path means the folder is unknown. Asked afresh on every call; safe from any thread as
// long as nobody changes the environment meanwhile.
#pragma once

#include <string>

namespace userdirs {

// $HOME when it is absolute, else the home folder of the password database.
std::string HomeFolder();
// $XDG_CONFIG_HOME when it is absolute (a relative value is ignored), else ~/.config.
std::string ConfigHome();
// $XDG_DATA_HOME when it is absolute, else ~/.local/share.
std::string DataHome();
// $XDG_CACHE_HOME when it is absolute, else ~/.cache.
std::string CacheHome();

// The folder that the text of a user-dirs.dirs file gives for XDG_<name>_DIR, read as
// user-dirs.dirs(5) writes it: XDG_<name>_DIR="$HOME/yyy" or "/yyy", with the shell escapes
// \" \\ \$ \` inside the quotes; the last entry of the name wins. False when there is no usable
// entry (none, an empty value, any other form).
bool ParseUserDir(const std::string& text, const std::string& name, const std::string& home, std::string& folder);

// XDG_<name>_DIR from ConfigHome()/user-dirs.dirs, else home + fallback ("" gives the home
// folder itself), the fallbacks of xdg-user-dir.
std::string UserDir(const std::string& name, const std::string& fallback);
// The documents folder (fallback: the home folder) and the desktop (fallback: ~/Desktop).
std::string DocumentsFolder();
std::string DesktopFolder();

// Makes the folder and its missing parents with mode 0700; true when it then is a folder.
bool MakeFolders(const std::string& folder);

}  // namespace userdirs
