// Zipper: packs a folder with everything below it into a zip archive and unpacks archives.
//
// Packing writes one entry per file and one per folder, named by the path relative to the
// packed folder with "/" between levels, each dated with the time of packing; file data is
// deflated at the default level. Links are followed; a folder that is already on the current
// path (a link cycle) ends the walk with false, and the archive itself is never packed into
// itself; fifos, sockets and devices are left out. Entry names are UTF-8 whatever the process
// locale. A walk that fails keeps the archive of the entries before it; an archive that cannot
// be written whole (a full disk, a refused write) gives false and is taken away.
//
// Unpacking takes the entries in order. Each name is normalised ("." and empty components
// dropped, ".." taken back) before it is checked: an entry that would land outside the
// destination stops the unpacking with false. File entries get every missing parent folder;
// folder entries are made one level at a time. Entries unpacked before a failure stay.
//
// Paths are UTF-8 bytes.
#pragma once

#include <string>

class wxZipOutputStream;
class wxZipInputStream;

class Zipper {
public:
    bool Zip(const std::string& archive, const std::string& folder);
    bool Unzip(const std::string& archive, const std::string& destination);

    // The destination-relative path of an entry name, or false when it climbs out.
    static bool NormaliseEntryName(const std::string& name, std::string& relative);

private:
    struct Walk;
    bool PackDirToZip(const std::string& folder, const std::string& prefix, wxZipOutputStream& zip, Walk& walk);
    bool UnzipToDir(const std::string& destination, wxZipInputStream& zip);
};
