/*
 * Pushes a movie already held in memory through the plug-in's stream functions as if it had been
 * downloaded. OpenFromMemory announces the stream, Feed hands over the bytes in sizes the plug-in
 * accepts, and the stream is then destroyed with a reason that depends on whether bytes are left.
 * Both share m_remaining and m_offset as the progress of the one transfer.
 */
#include "flashhost/flashstream.h"

#include "flashhost/flashinstance.h"

#include <algorithm>
#include <cstring>

FlashStream::FlashStream(FlashInstance& instance, const unsigned char* data, size_t length)
    : m_npp(instance.GetNPP()), m_funcs(instance.PluginFuncs()), m_chunk(kChunkSize), m_data(data, data + length) {}

bool FlashStream::OpenFromMemory(const char* url, const char* type, void* notifyData) {
    if (!m_funcs.newstream || !m_npp->pdata) return false;
    m_remaining = m_total = m_data.size();
    m_offset = 0;
    m_url = url;
    // The instance's own NPP record: a plug-in may key its state on the pointer.
    m_stream.pdata = m_npp->pdata;
    m_stream.ndata = m_npp->ndata;
    // The record holds only a pointer, so the text is kept in m_url for as long as the stream
    // object lives.
    m_stream.url = m_url.c_str();
    m_stream.end = static_cast<uint32_t>(m_total);
    m_stream.lastmodified = 0;
    m_stream.notifyData = notifyData;
    m_stream.headers = nullptr;
    m_type = NP_NORMAL;

    if (m_funcs.newstream(m_npp, const_cast<char*>(type), &m_stream, 0, &m_type) != NPERR_NO_ERROR) return false;
    // Whatever type the plug-in chose, the data is written.
    Feed();
    if (m_funcs.writeready) m_funcs.writeready(m_npp, &m_stream);
    // A movie cut short is a failure, not a finished stream.
    const NPReason reason = m_remaining == 0 ? NPReason(NPRES_DONE) : NPReason(NPRES_NETWORK_ERR);
    const NPError result =
        m_funcs.destroystream ? m_funcs.destroystream(m_npp, &m_stream, reason) : NPError(NPERR_GENERIC_ERROR);
    return reason == NPRES_DONE && result == NPERR_NO_ERROR;
}

void FlashStream::Feed() {
    if (m_busy || m_done) return;
    m_busy = true;
    while (m_remaining > 0) {
        const int32_t ready = m_funcs.writeready ? m_funcs.writeready(m_npp, &m_stream) : 0;
        if (ready < 1) {
            m_busy = false;
            m_done = true;
            return;
        }
        // 70000 bytes for a plug-in that has room for more go out as 30720, 30720 and 8560.
        const size_t chunk = std::min({static_cast<size_t>(ready), m_remaining, static_cast<size_t>(kChunkSize)});
        memcpy(m_chunk.data(), m_data.data() + m_offset, chunk);
        m_offset += chunk;
        if (m_funcs.write)
            m_funcs.write(m_npp, &m_stream, static_cast<int32_t>(m_total - m_remaining), static_cast<int32_t>(chunk),
                          m_chunk.data());
        // Lowered only after the write, whose offset is total minus remaining.
        m_remaining -= chunk;
    }
}
