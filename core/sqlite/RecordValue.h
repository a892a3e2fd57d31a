#pragma once
// The values of a carved record's columns: the kind and content size each serial type
// gives, and one column's value decoded from its bytes. Inline: the carver's walk calls
// them for every candidate it examines.
#include "core/sqlite/CarvedRecord.h"
#include "core/sqlite/PageFormat.h"

#include <array>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

class RecordValue {
  public:
    // The kind of serial types 10 and 11, which are reserved: never part of a record.
    static constexpr uint32_t kReservedKind = 0xffffffffu;

    // Kind and content size of a one-byte serial type (below 128), the common case of the
    // walk; kReservedKind for 10 and 11.
    static uint32_t SmallKind(uint32_t type) { return Small().kind[type]; }
    static uint32_t SmallSize(uint32_t type) { return Small().size[type]; }

    // The content size of serial type `type`, its kind into *kind (when given): KindNotRead
    // for the reserved types 10 and 11.
    static uint64_t SerialTypeSize(uint64_t type, uint32_t* kind) {
        uint32_t k = KindNotRead;
        uint64_t size = 0;
        if (type < 128) {
            k = SmallKind(uint32_t(type));
            size = SmallSize(uint32_t(type));
            if (k == kReservedKind) k = KindNotRead;
        } else if (type & 1) {
            k = KindText;
            size = (type - 13) / 2;
        } else {
            k = KindBlob;
            size = (type - 12) / 2;
        }
        if (kind) *kind = k;
        return size;
    }

    // One serial type at `pos`, its varint ending before `limit`: its kind and content
    // size, with `pos` moved past it. False for a type no record holds (reserved 10 and 11,
    // in any form) or a varint cut at the limit.
    static bool ReadSerialType(const uint8_t* data, uint64_t& pos, uint64_t limit, uint32_t& kind,
                               uint64_t& size) {
        uint64_t type = data[pos];
        if (type < 0x80) {
            ++pos;
            kind = SmallKind(uint32_t(type));
            size = SmallSize(uint32_t(type));
            return kind != kReservedKind;
        }
        const uint32_t len = PageFormat::Varint(data, pos, limit, type);
        if (len == 0 || type == 10 || type == 11) return false;
        pos += len;
        size = SerialTypeSize(type, &kind);
        return true;
    }

    // A double cut toward zero; INT64_MIN for NaN and values no 64-bit integer holds.
    static int64_t TruncatedDouble(const uint8_t* p) {
        const uint64_t bits = (uint64_t(PageFormat::Be32(p)) << 32) | PageFormat::Be32(p + 4);
        double d = 0;
        memcpy(&d, &bits, sizeof d);
        if (std::isnan(d) || d >= 9223372036854775808.0 || d < -9223372036854775808.0) return INT64_MIN;
        return int64_t(d);
    }

    // The value of one column of kind `kind` from its `size` content bytes at `p` into `v`
    // (a text or blob into `buffer`, which `v` then points at). False for a kind or size no
    // column holds.
    static bool Decode(uint32_t kind, const uint8_t* p, uint64_t size, std::vector<char>& buffer,
                       CarvedValue& v) {
        switch (kind) {
        case KindNotRead:
        case KindNull:
        case KindZero:
            break;
        case KindOne:
            SetLow32(v, 1);
            break;
        case KindInt8:
        case KindInt16:
        case KindInt24:
        case KindInt32:
            if (size > 4) return false;
            SetLow32(v, int32_t(PageFormat::BeSigned(p, int(size))));
            break;
        case KindInt48:
            v.i64 = PageFormat::BeSigned(p, 6);
            break;
        case KindInt64:
            v.i64 = PageFormat::BeSigned(p, 8);
            break;
        case KindDouble:
            v.i64 = TruncatedDouble(p);
            break;
        case KindBlob:
            // Copied as chars, so that the copy is one block move.
            buffer.reserve(size_t(size) + 1);
            buffer.assign(reinterpret_cast<const char*>(p), reinterpret_cast<const char*>(p) + size);
            buffer.push_back('\0');
            v.blob = reinterpret_cast<uint8_t*>(buffer.data());
            break;
        case KindText: {
            // The text stops at its first NUL; the rest of the buffer stays zero.
            const void* nul = memchr(p, 0, size_t(size));
            const size_t len = nul ? size_t(static_cast<const uint8_t*>(nul) - p) : size_t(size);
            buffer.reserve(size_t(size) + 1);
            buffer.assign(reinterpret_cast<const char*>(p), reinterpret_cast<const char*>(p) + len);
            buffer.resize(size_t(size) + 1, '\0');
            v.text = buffer.data();
            break;
        }
        default:
            return false;
        }
        return true;
    }

    // The longest start of the first `n` bytes of `p` that ends with a whole UTF-8
    // character: a character the end cuts through is left out.
    static uint64_t Utf8WholeLength(const uint8_t* p, uint64_t n);

    // Appends one text or blob value to `key`, the form in which the unique values of an
    // index entry and of a carved record are compared: its kind, its length, its bytes.
    static void AppendUniqueKey(std::string& key, bool text, const char* bytes, uint64_t size);

  private:
    // Kind and content size of every one-byte serial type.
    struct SmallTypes {
        std::array<uint32_t, 128> kind{};
        std::array<uint32_t, 128> size{};
        constexpr SmallTypes() {
            constexpr uint32_t kFixed[12][2] = {{KindNull, 0},  {KindInt8, 1},      {KindInt16, 2},
                                                {KindInt24, 3}, {KindInt32, 4},     {KindInt48, 6},
                                                {KindInt64, 8}, {KindDouble, 8},    {KindZero, 0},
                                                {KindOne, 0},   {kReservedKind, 0}, {kReservedKind, 0}};
            for (uint32_t t = 0; t < 128; ++t) {
                kind[t] = t < 12 ? kFixed[t][0] : (t & 1) ? KindText : KindBlob;
                size[t] = t < 12 ? kFixed[t][1] : (t & 1) ? (t - 13) / 2 : (t - 12) / 2;
            }
        }
    };
    static const SmallTypes& Small() {
        static constexpr SmallTypes kSmall;
        return kSmall;
    }
    // A 32-bit value in the low half of the slot, the high half 0.
    static void SetLow32(CarvedValue& v, int32_t x) { v.i64 = int64_t(uint64_t(uint32_t(x))); }
};
