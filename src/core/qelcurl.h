// The transfer library's process-wide set-up, and the trust anchors of every HTTPS transfer.
#pragma once

#include <string>

namespace QEL {
namespace Curl {

// Loads libcurl with its global set-up now (curlapi.h: LoadCurl, once per process) and resolves
// the CA file; false when libcurl is missing. Not needed before a transfer, which loads the library
// at its first use, and not for start-up, which would map it for every movie.
bool Initialise();

// The CA certificate file, an absolute path fixed once so that a change of the working folder
// cannot change the trust anchors. Resolved on first use: the setting QEL_CA_FILE (environment),
// else "cacert.pem" in the bundle's Resources folder, else beside the executable, else the system
// bundle.
std::string CaFile();
// The CA file found for an executable in the given folder (without the setting).
std::string CaFileForExecutableFolder(const std::string& executableFolder);
// Replaces the CA file (made absolute against the current folder now).
void SetCaFile(const std::string& path);
// The CA file with chain and host-name verification on; true when the handle took them all.
bool ApplyTls(void* curlHandle);

}  // namespace Curl
}  // namespace QEL
