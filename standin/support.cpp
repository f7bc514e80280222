// The transcript, the Base64 codec (the plug-in's own, so it cross-checks the host's), the SWF
// walk and small text helpers.
#include "standin.h"

#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace standin {

const char* const kNames[kNameCount] = {"location",    "top",         "CallFunction", "GotoFrame", "TGotoLabel",
                                        "GetVariable", "SetVariable", "LoadMovie",    "toString"};

Globals& G() {
    static Globals globals;
    return globals;
}

const NPNetscapeFuncs& B() { return G().browser; }

namespace {
std::string g_transcript;
unsigned g_seq = 0;

void AppendToFile(const std::string& path, const std::string& line) {
    if (path.empty()) return;
    if (FILE* file = fopen(path.c_str(), "a")) {
        fwrite(line.data(), 1, line.size(), file);
        fclose(file);
    }
}
}  // namespace

void Log(const std::string& kind, const std::string& details, const std::string& extraPath) {
    std::string line = std::to_string(++g_seq) + "\t" + kind + "\t" + details + "\n";
    g_transcript += line;
    if (const char* path = getenv("STANDIN_TRANSCRIPT")) AppendToFile(path, line);
    if (!extraPath.empty() && (!getenv("STANDIN_TRANSCRIPT") || extraPath != getenv("STANDIN_TRANSCRIPT")))
        AppendToFile(extraPath, line);
}

const char* TranscriptText() { return g_transcript.c_str(); }

void ResetTranscript() {
    g_transcript.clear();
    g_transcript.shrink_to_fit();
    g_seq = 0;
}

namespace {
const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int Sextet(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}
}  // namespace

std::string Base64Encode(const std::string& bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const uint32_t n = (uint8_t(bytes[i]) << 16) | (uint8_t(bytes[i + 1]) << 8) | uint8_t(bytes[i + 2]);
        out += kAlphabet[n >> 18];
        out += kAlphabet[(n >> 12) & 63];
        out += kAlphabet[(n >> 6) & 63];
        out += kAlphabet[n & 63];
    }
    if (i + 1 == bytes.size()) {
        const uint32_t n = uint8_t(bytes[i]) << 16;
        out += kAlphabet[n >> 18];
        out += kAlphabet[(n >> 12) & 63];
        out += "==";
    } else if (i + 2 == bytes.size()) {
        const uint32_t n = (uint8_t(bytes[i]) << 16) | (uint8_t(bytes[i + 1]) << 8);
        out += kAlphabet[n >> 18];
        out += kAlphabet[(n >> 12) & 63];
        out += kAlphabet[(n >> 6) & 63];
        out += '=';
    }
    return out;
}

bool Base64Decode(const std::string& text, std::string& bytes) {
    bytes.clear();
    if (text.size() % 4) return false;
    for (size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        const int a = Sextet(text[i]), b = Sextet(text[i + 1]);
        const bool pad2 = last && text[i + 2] == '=' && text[i + 3] == '=';
        const bool pad1 = last && !pad2 && text[i + 3] == '=';
        const int c = pad2 ? 0 : Sextet(text[i + 2]);
        const int d = (pad1 || pad2) ? 0 : Sextet(text[i + 3]);
        if (a < 0 || b < 0 || c < 0 || d < 0) return false;
        const uint32_t n = (a << 18) | (b << 12) | (c << 6) | d;
        bytes += char(n >> 16);
        if (!pad2) bytes += char((n >> 8) & 0xff);
        if (!pad1 && !pad2) bytes += char(n & 0xff);
    }
    return true;
}

std::string Printable(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        if (c == '\n') out += "\\n";
        else if (c == '\t') out += "\\t";
        else if (c == '\r') out += "\\r";
        else if (c < 0x20 || c == 0x7f) {
            char buf[8];
            snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        } else out += char(c);
    }
    return out;
}

std::string XmlUnescape(const std::string& text) {
    static const struct {
        const char* entity;
        char c;
    } kEntities[] = {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
    std::string out;
    for (size_t i = 0; i < text.size();) {
        bool replaced = false;
        if (text[i] == '&') {
            for (const auto& e : kEntities) {
                const size_t n = strlen(e.entity);
                if (text.compare(i, n, e.entity) == 0) {
                    out += e.c;
                    i += n;
                    replaced = true;
                    break;
                }
            }
        }
        if (!replaced) out += text[i++];
    }
    return out;
}

std::string CUnescape(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const char c = text[++i];
        switch (c) {
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case '0': out += '\0'; break;
        case 'x':
            if (i + 2 < text.size()) {
                out += char(strtol(text.substr(i + 1, 2).c_str(), nullptr, 16));
                i += 2;
            }
            break;
        default: out += c;
        }
    }
    return out;
}

uint32_t Crc32(const unsigned char* data, size_t length) {
    return static_cast<uint32_t>(crc32(0L, data, static_cast<uInt>(length)));
}

char* HostString(const std::string& text) {
    auto* copy = static_cast<char*>(B().memalloc(static_cast<uint32_t>(text.size() + 1)));
    if (!copy) return nullptr;
    memcpy(copy, text.data(), text.size());
    copy[text.size()] = '\0';
    return copy;
}

void StringResult(NPVariant* result, const std::string& text) {
    if (!result) return;
    char* copy = HostString(text);
    if (!copy) {
        result->type = NPVariantType_Null;
        return;
    }
    result->type = NPVariantType_String;
    result->value.stringValue.UTF8Characters = copy;
    result->value.stringValue.UTF8Length = static_cast<uint32_t>(text.size());
}

namespace {

class Reader {
public:
    Reader(const unsigned char* data, size_t size) : m_data(data), m_size(size) {}
    bool Bits(int n, uint32_t& value) {
        value = 0;
        for (int i = 0; i < n; ++i) {
            if (m_pos >= m_size) return false;
            value = (value << 1) | ((m_data[m_pos] >> (7 - m_bit)) & 1);
            if (++m_bit == 8) {
                m_bit = 0;
                ++m_pos;
            }
        }
        return true;
    }
    void Align() {
        if (m_bit) {
            m_bit = 0;
            ++m_pos;
        }
    }
    bool U16(uint32_t& value) {
        if (m_size - m_pos < 2 || m_pos > m_size) return false;
        value = m_data[m_pos] | (m_data[m_pos + 1] << 8);
        m_pos += 2;
        return true;
    }
    bool U32(uint32_t& value) {
        uint32_t lo, hi;
        if (!U16(lo) || !U16(hi)) return false;
        value = lo | (hi << 16);
        return true;
    }
    size_t Left() const { return m_pos <= m_size ? m_size - m_pos : 0; }
    const unsigned char* Here() const { return m_data + m_pos; }
    void Skip(size_t n) { m_pos += n; }

private:
    const unsigned char* m_data;
    size_t m_size;
    size_t m_pos = 0;
    int m_bit = 0;
};

}  // namespace

bool ParseMovie(const std::vector<unsigned char>& data, Movie& movie, std::string& error) {
    if (data.size() < 8) {
        error = "short header";
        return false;
    }
    if (data[1] != 'W' || data[2] != 'S' || (data[0] != 'F' && data[0] != 'C')) {
        error = "not an SWF";
        return false;
    }
    movie.compressed = data[0] == 'C';
    movie.version = data[3];
    const uint32_t length = data[4] | (data[5] << 8) | (data[6] << 16) | (uint32_t(data[7]) << 24);
    std::vector<unsigned char> body;
    if (movie.compressed) {
        // A declared length beyond 64 MiB is not a test movie.
        if (length < 8 || length > (64u << 20)) {
            error = "bad length";
            return false;
        }
        uLongf size = length - 8;
        body.resize(size);
        if (uncompress(body.data(), &size, data.data() + 8, data.size() - 8) != Z_OK) {
            error = "inflate failed";
            return false;
        }
        body.resize(size);
    } else {
        body.assign(data.begin() + 8, data.end());
    }

    Reader r(body.data(), body.size());
    uint32_t bits, field;
    if (!r.Bits(5, bits)) {
        error = "no stage";
        return false;
    }
    for (int i = 0; i < 4; ++i)
        if (!r.Bits(static_cast<int>(bits), field)) {
            error = "short stage";
            return false;
        }
    r.Align();
    uint32_t rate, frames;
    if (!r.U16(rate) || !r.U16(frames)) {
        error = "short header";
        return false;
    }
    while (r.Left() >= 2) {
        uint32_t header, size;
        r.U16(header);
        const uint32_t code = header >> 6;
        size = header & 0x3f;
        if (size == 0x3f && !r.U32(size)) break;
        if (size > r.Left()) {
            error = "tag beyond the end";
            return false;
        }
        const unsigned char* tag = r.Here();
        if (code == 0) break;
        if (code == 9 && size >= 3) {
            movie.rgb = (tag[0] << 16) | (tag[1] << 8) | tag[2];
            movie.hasBackground = true;
        } else if (code == 87 && size >= 6) {
            std::string text(reinterpret_cast<const char*>(tag + 6), size - 6);
            if (text.compare(0, 16, "standin-script 1") == 0 && movie.script.empty()) movie.script = text;
        }
        r.Skip(size);
    }
    return true;
}

}  // namespace standin
