/*
 * Reads protocol-buffer wire data with bounds checks: Varint decodes one varint, and
 * LengthDelimitedField calls it twice, first for a field's key and then for the payload length,
 * before moving the cursor.
 */
#include "core/util/ProtoWire.h"

#include <cstring>

int ProtoWire::Varint(const uint8_t* data, int32_t length, uint64_t* out, bool checkLength) {
    uint64_t v = 0;
    if (out) *out = 0;
    if (!data || length <= 0) return -1;
    // At most 9 bytes are examined. For example, bytes 0x96 0x01 give 0x16 | (1 << 7) = 150, with
    // 2 bytes used.
    int n = length < 9 ? length : 9;
    int used = -1;
    for (int i = 0; i < n; ++i) {
        uint8_t b = data[i];
        // The ninth byte adds all 8 of its bits at shift 56, which fills 64 bits. If its high bit
        // is set, the varint has no end, so the call fails.
        if (i == 8) {
            v |= uint64_t(b) << 56;
            if (b >= 0x80) return -1;
            used = 9;
            break;
        }
        v |= uint64_t(b & 0x7f) << (7 * i);
        if (b < 0x80) {
            used = i + 1;
            break;
        }
    }
    if (used < 0) return -1;
    // With length 5 and a one-byte varint, the value may be at most 4.
    if (checkLength && v > uint64_t(length - used)) return -1;
    if (out) *out = v;
    return used;
}

bool ProtoWire::LengthDelimitedField(const char** cursor, int32_t* remaining, std::string* out, bool copy) {
    if (!cursor || !*cursor || !remaining || *remaining < 2) return false;
    const auto* p = reinterpret_cast<const uint8_t*>(*cursor);
    int32_t left = *remaining;
    uint64_t key = 0;
    int k = Varint(p, left, &key, false);
    if (k < 0) return false;
    p += k;
    left -= k;
    uint64_t length = 0;
    int l = Varint(p, left, &length, true);
    if (l < 0) return false;
    p += l;
    left -= l;
    // checkLength guarantees length <= left.
    if (copy && out) {
        const auto* text = reinterpret_cast<const char*>(p);
        // The copy stops at the first NUL inside the payload.
        const void* nul = memchr(text, 0, size_t(length));
        out->assign(text, nul ? size_t(static_cast<const char*>(nul) - text) : size_t(length));
    }
    if (length > 0 && p[0] == 0x0A) {
        // A nested message (field 1, length-delimited): stay at its start so that the
        // next call descends into it.
        *cursor = reinterpret_cast<const char*>(p);
        *remaining = left;
    } else {
        *cursor = reinterpret_cast<const char*>(p + length);
        *remaining = left - int32_t(length);
    }
    return true;
}
