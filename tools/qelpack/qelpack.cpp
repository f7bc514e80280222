// qelpack: writes and reads application packages ("qel.dat") for tests and the demo.
//
//   qelpack build MANIFEST.json OUT.dat
//   qelpack dump PACKAGE.dat [--reveal] [--extract DIR]
//
// "dump" reads the package with the runtime's own reader and prints what it read as JSON. Secure
// and global variable values and the password appear only with --reveal. --extract writes each
// form's unpacked movie (DIR/form<i>.swf) and mask (DIR/form<i>.mask), the splash image
// (DIR/splash), each module entry (DIR/module<i>) and each embedded file (DIR/file<i>) to DIR.
//
// The manifest (a JSON object; every member optional; paths relative to the manifest's folder):
//   "version": 15                  package record version (1..15; higher reads like 15)
//   "displayMode": 0               0 window, 1 screen saver, 2 full screen
//   "showSplash": false, "splashDuration": 0 (ms), "askPassword": false, "password": "",
//   "disableProxy": true           (written from version 15 on)
//   "splash": CONTENT              the splash image file; "splashUnpackedLength" overrides the
//                                  stored unpacked length
//   "modules": [CONTENT, ...]      module entries (extension modules and others)
//   "files": [{"name": "a.txt", CONTENT-MEMBER}, ...]     embedded files
//   "secureVars" / "globalVars": [{"name": "k", "value": "v", "kind": 0 or 1}, ...]
//       kind 0 stores the text (only scrambled), kind 1 the ciphertext under the built-in key.
//       An entry with "keepName": true writes a name of length 0 (it takes the previous name).
//   "trailing": "junk"             bytes appended after the last field
//   "forms": [FORM, ...]
// FORM: "version": 14 (form record version 1..14), "name", "centre", "x", "y", "sizeUnit",
//   "width", "height", "kind", "border", "maxBox", "minBox", "closeBox", "startState", "scale",
//   "showAll", "visible", "onTop", "alpha", "fadeInterval", "fadeOutOnClose", "bgColor"
//   (0x00BBGGRR, a number or a "0x..." text), "noCaption" (true), "mouseLeft", "mouseMiddle",
//   "mouseRight", "title" ("form"), "positionUnit", "directMode", "swfVersion",
//   "movie": CONTENT, "protected": false (needs version >= 12; "keyPem": a PEM file to use
//   instead of a new RSA-1024 key), "mask": CONTENT ("maskUnpackedLength" overrides).
// CONTENT: a path text, or {"path": P} or {"text": T} or {"base64": B}; as a member of a file
// entry: "path", "text" or "base64" beside "name".
// Reserved fields are written with recognisable non-zero values.

#include "package/package.h"
#include "package/securewipe.h"
#include "package/sysfile.h"
#include "tools/qelpack/packwriter.h"

#include <openssl/evp.h>

#include <json-c/json.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

namespace {

int Usage() {
    std::cerr << "usage: qelpack build MANIFEST.json OUT.dat\n"
                 "       qelpack dump PACKAGE.dat [--reveal] [--extract DIR]\n";
    return 2;
}

std::string Utf8(const std::wstring& text) { return CSysStringHelper::GetSingleton().ToUTF8(text); }

std::string Sha256(const unsigned char* data, size_t length) {
    unsigned char digest[32];
    unsigned int size = 0;
    EVP_Digest(data, length, digest, &size, EVP_sha256(), nullptr);
    std::string hex;
    char pair[3];
    for (unsigned i = 0; i < size; ++i) {
        std::snprintf(pair, sizeof pair, "%02x", digest[i]);
        hex += pair;
    }
    return hex;
}

bool WriteFile(const std::string& path, const unsigned char* data, int length) {
    std::ofstream out(path, std::ios::binary);
    if (length > 0) out.write(reinterpret_cast<const char*>(data), length);
    return static_cast<bool>(out);
}

// {"length": n, "sha256": "..."} of unpacked bytes, written to extractPath when given.
json_object* Blob(const std::unique_ptr<unsigned char[]>& data, int length, const std::string& extractPath) {
    json_object* blob = json_object_new_object();
    json_object_object_add(blob, "length", json_object_new_int(length));
    json_object_object_add(blob, "sha256", json_object_new_string(Sha256(data.get(), static_cast<size_t>(length)).c_str()));
    if (!extractPath.empty()) WriteFile(extractPath, data.get(), length);
    return blob;
}

json_object* Variables(const std::map<std::wstring, std::unique_ptr<CEncryptedString>>& list, bool reveal) {
    json_object* array = json_object_new_array();
    for (const auto& [name, value] : list) {
        json_object* entry = json_object_new_object();
        json_object_object_add(entry, "name", json_object_new_string(Utf8(name).c_str()));
        json_object_object_add(entry, "cipherLength", json_object_new_int(value->GetLength()));
        if (reveal) {
            std::wstring text = value->GetString();
            json_object_object_add(entry, "value", json_object_new_string(Utf8(text).c_str()));
            SecureWipe(text);
        }
        json_object_array_add(array, entry);
    }
    return array;
}

int Dump(const std::string& path, bool reveal, const std::string& extractDir) {
    CPackage package;
    if (!package.Load(0, CSysStringHelper::GetSingleton().FromUTF8(path))) {
        std::cerr << "qelpack: cannot read the package " << path << "\n";
        return 1;
    }
    auto out = [&](const std::string& name) { return extractDir.empty() ? std::string() : extractDir + "/" + name; };
    json_object* root = json_object_new_object();
    json_object_object_add(root, "version", json_object_new_int(package.m_nVersion));
    json_object_object_add(root, "displayMode", json_object_new_int(package.m_nDisplayMode));
    json_object_object_add(root, "showSplash", json_object_new_boolean(package.m_bShowSplash));
    json_object_object_add(root, "splashDuration", json_object_new_int(package.m_nSplashDuration));
    json_object_object_add(root, "askPassword", json_object_new_boolean(package.m_bAskPassword));
    json_object_object_add(root, "hasPassword", json_object_new_boolean(package.HasPassword()));
    if (reveal) json_object_object_add(root, "password", json_object_new_string(Utf8(package.RevealPassword()).c_str()));
    json_object_object_add(root, "disableProxy", json_object_new_boolean(package.m_bDisableProxy));

    std::unique_ptr<unsigned char[]> bytes;
    int length = 0;
    if (package.UnpackSplashToRam(bytes, length))
        json_object_object_add(root, "splash", Blob(bytes, length, out("splash")));
    else
        json_object_object_add(root, "splash", nullptr);

    json_object* forms = json_object_new_array();
    int index = 0;
    for (const auto& form : package.m_vForms) {
        json_object* f = json_object_new_object();
        auto addInt = [f](const char* name, long long value) { json_object_object_add(f, name, json_object_new_int64(value)); };
        auto addBool = [f](const char* name, bool value) { json_object_object_add(f, name, json_object_new_boolean(value)); };
        json_object_object_add(f, "name", json_object_new_string(Utf8(form->m_sName).c_str()));
        addBool("centre", form->m_bCentre);
        addInt("x", form->m_nX);
        addInt("y", form->m_nY);
        addInt("sizeUnit", form->m_nSizeUnit);
        addInt("width", form->m_nWidth);
        addInt("height", form->m_nHeight);
        addInt("kind", form->m_nKind);
        addInt("border", form->m_nBorder);
        addBool("maxBox", form->m_bMaxBox);
        addBool("minBox", form->m_bMinBox);
        addBool("closeBox", form->m_bCloseBox);
        addInt("startState", form->m_nStartState);
        addBool("scale", form->m_bScale);
        addBool("showAll", form->m_bShowAll);
        addBool("visible", form->m_bVisible);
        addBool("onTop", form->m_bOnTop);
        addInt("alpha", form->m_nAlpha);
        addInt("fadeInterval", form->m_nFadeInterval);
        addInt("fadeOutOnClose", form->m_nFadeOutOnClose);
        addInt("bgColor", form->m_nBgColor);
        addBool("noCaption", form->m_bNoCaption);
        addInt("mouseLeft", form->m_nMouseLeft);
        addInt("mouseMiddle", form->m_nMouseMiddle);
        addInt("mouseRight", form->m_nMouseRight);
        json_object_object_add(f, "title", json_object_new_string(Utf8(form->m_sTitle).c_str()));
        addInt("positionUnit", form->m_nPositionUnit);
        addBool("directMode", form->m_bDirectMode);
        addBool("protected", form->IsProtected());
        addInt("swfVersion", form->GetSWFVersion());
        const std::string name = "form" + std::to_string(index);
        if (form->UnpackSWFToRam(bytes, length))
            json_object_object_add(f, "movie", Blob(bytes, length, out(name + ".swf")));
        else
            json_object_object_add(f, "movie", nullptr);
        if (form->UnpackMaskToRam(bytes, length))
            json_object_object_add(f, "mask", Blob(bytes, length, out(name + ".mask")));
        else
            json_object_object_add(f, "mask", nullptr);
        json_object_array_add(forms, f);
        ++index;
    }
    json_object_object_add(root, "forms", forms);

    json_object* modules = json_object_new_array();
    index = 0;
    for (const auto& entry : package.m_vUserModules) {
        if (entry->UnPackDataAndDecrypt(bytes, length))
            json_object_array_add(modules, Blob(bytes, length, out("module" + std::to_string(index))));
        else
            json_object_array_add(modules, nullptr);
        ++index;
    }
    json_object_object_add(root, "modules", modules);

    json_object* files = json_object_new_array();
    index = 0;
    for (const auto& [fileName, entry] : package.m_mFiles) {
        json_object* blob = entry->UnPackDataAndDecrypt(bytes, length)
                                ? Blob(bytes, length, out("file" + std::to_string(index)))
                                : json_object_new_object();
        json_object_object_add(blob, "name", json_object_new_string(Utf8(fileName).c_str()));
        json_object_array_add(files, blob);
        ++index;
    }
    json_object_object_add(root, "files", files);
    json_object_object_add(root, "secureVars", Variables(package.m_mSecureVars, reveal));
    json_object_object_add(root, "globalVars", Variables(package.m_mGlobalVars, reveal));

    std::cout << json_object_to_json_string_ext(root, JSON_C_TO_STRING_PRETTY | JSON_C_TO_STRING_NOSLASHESCAPE) << "\n";
    json_object_put(root);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return Usage();
    const std::string command = argv[1];
    try {
        if (command == "build" && argc == 4) {
            const std::string bytes = qelpack::BuildPackageFromFile(argv[2]);
            std::ofstream out(argv[3], std::ios::binary);
            out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
            out.close();
            if (!out) {
                std::cerr << "qelpack: cannot write " << argv[3] << "\n";
                return 1;
            }
            return 0;
        }
        if (command == "dump") {
            bool reveal = false;
            std::string extractDir;
            for (int i = 3; i < argc; ++i) {
                if (std::strcmp(argv[i], "--reveal") == 0)
                    reveal = true;
                else if (std::strcmp(argv[i], "--extract") == 0 && i + 1 < argc)
                    extractDir = argv[++i];
                else
                    return Usage();
            }
            return Dump(argv[2], reveal, extractDir);
        }
    } catch (const std::exception& error) {
        std::cerr << "qelpack: " << error.what() << "\n";
        return 1;
    }
    return Usage();
}
