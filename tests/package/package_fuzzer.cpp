// libFuzzer target: the package reader over arbitrary bytes, then every unpacking routine of what
// it read. Built only in a clang build with QEL_FUZZ=ON (run_fuzz.sh).
#include "package/package.h"
#include "package/sysfile.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CSysFile file;
    if (!file.OpenMemory(data, size)) return 0;
    CPackage package;
    if (!package.Read(0, file)) return 0;
    std::unique_ptr<unsigned char[]> buffer;
    int length = 0;
    package.UnpackSplashToRam(buffer, length);
    for (const auto& form : package.m_vForms) {
        form->GetSWFVersion();
        form->UnpackSWFToRam(buffer, length);
        form->UnpackMaskToRam(buffer, length);
    }
    for (const auto& entry : package.m_vUserModules) entry->UnPackDataAndDecrypt(buffer, length);
    for (const auto& [name, entry] : package.m_mFiles) entry->UnPackDataAndDecrypt(buffer, length);
    for (const auto& [name, value] : package.m_mSecureVars) value->GetString();
    for (const auto& [name, value] : package.m_mGlobalVars) value->GetString();
    return 0;
}
