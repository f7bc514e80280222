// A stream fed to the plug-in from memory: opened, written in chunks of at most 30720 bytes
// (or the plug-in's write-ready answer, if smaller) and destroyed, all within Open.
#pragma once

#include "platform/npapi/npapi.h"

#include <cstddef>
#include <string>
#include <vector>

class FlashInstance;

class FlashStream {
public:
    static constexpr int kChunkSize = 30720;

    // Takes a copy of the bytes.
    FlashStream(FlashInstance& instance, const unsigned char* data, size_t length);

    // Opens the stream with the URL, type and notify data, feeds it and destroys it. False when
    // the plug-in refused it, stopped taking data before the end (then destroyed with
    // NPRES_NETWORK_ERR), or did not return 0 from destroy-stream.
    bool OpenFromMemory(const char* url, const char* type, void* notifyData);

private:
    // Writes until everything is delivered or the plug-in's write-ready answer is below 1.
    void Feed();

    NPP m_npp;
    NPPluginFuncs m_funcs;
    NPStream m_stream{};
    std::string m_url;
    bool m_busy = false;
    bool m_done = false;
    size_t m_remaining = 0;
    size_t m_total = 0;
    uint16_t m_type = NP_NORMAL;
    std::vector<unsigned char> m_chunk;
    std::vector<unsigned char> m_data;
    size_t m_offset = 0;
};
