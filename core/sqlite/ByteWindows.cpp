/*
 * Hashes the 24-byte runs at every 4th offset of added buffers, then Seal sorts and dedups them so
 * Holds can binary-search each offset of another buffer.
 */
#include "core/sqlite/ByteWindows.h"

#include <algorithm>

uint64_t ByteWindows::Hash(const uint8_t* bytes) {
    uint64_t h = 0xcbf29ce484222325ull; // 64-bit FNV-1a
    for (size_t i = 0; i < kLength; ++i)
        h = (h ^ bytes[i]) * 0x100000001b3ull;
    return h;
}

bool ByteWindows::Add(const uint8_t* bytes, size_t length) {
    // Buffers too short for one run keep nothing but still succeed.
    if (!bytes || length < kLength) return true;
    // Remaining room computed without underflow, even once added reaches maxBytes.
    if (length > maxBytes - std::min(added, maxBytes)) return false;
    added += length;
    for (size_t at = 0; at + kLength <= length; at += kStride)
        hashes.push_back(Hash(bytes + at));
    return true;
}

void ByteWindows::Seal() {
    std::sort(hashes.begin(), hashes.end());
    hashes.erase(std::unique(hashes.begin(), hashes.end()), hashes.end());
}

void ByteWindows::Clear() {
    hashes.clear();
    added = 0;
}

bool ByteWindows::Holds(const uint8_t* bytes, size_t length) const {
    if (!bytes || hashes.empty()) return false;
    // Checking every offset finds any shared stretch of 27 bytes (24 + 4 - 1).
    for (size_t at = 0; at + kLength <= length; ++at)
        if (std::binary_search(hashes.begin(), hashes.end(), Hash(bytes + at))) return true;
    return false;
}
