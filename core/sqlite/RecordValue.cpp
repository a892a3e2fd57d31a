#include "core/sqlite/RecordValue.h"

uint64_t RecordValue::Utf8WholeLength(const uint8_t* p, uint64_t n) {
    // The last lead byte among the final four, and whether its character fits.
    for (uint64_t back = 1; back <= 4 && back <= n; ++back) {
        const uint8_t b = p[n - back];
        if ((b & 0xC0) == 0x80) continue; // a continuation byte: look further back
        const uint64_t need = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : 4;
        return need <= back ? n : n - back;
    }
    return n;
}

void RecordValue::AppendUniqueKey(std::string& key, bool text, const char* bytes, uint64_t size) {
    key.push_back(text ? 'T' : 'B');
    for (int shift = 56; shift >= 0; shift -= 8)
        key.push_back(char(uint8_t(size >> shift)));
    key.append(bytes, size_t(size));
}
