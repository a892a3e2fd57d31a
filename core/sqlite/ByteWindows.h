#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// The runs of kLength bytes that some buffers hold, kept as hashes, to tell whether other
// bytes hold a piece of them: a run is kept at every kStride-th place of each buffer, so
// bytes that share kLength + kStride - 1 or more bytes in a row with a buffer are found
// wherever the shared bytes begin. Adding stops at a bound on the bytes kept.
class ByteWindows {
  public:
    static constexpr size_t kLength = 24;
    static constexpr size_t kStride = 4;

    explicit ByteWindows(size_t maxBytes) : maxBytes(maxBytes) {}

    // Keeps the runs of `bytes`; false (and nothing kept of it) past the bound.
    bool Add(const uint8_t* bytes, size_t length);
    // Call once after the last Add, before Holds.
    void Seal();
    bool Empty() const { return hashes.empty(); }
    void Clear();
    // Whether `bytes` share a run with a buffer added (see above).
    bool Holds(const uint8_t* bytes, size_t length) const;

  private:
    static uint64_t Hash(const uint8_t* bytes);

    size_t maxBytes;
    size_t added = 0;
    std::vector<uint64_t> hashes; // sorted by Seal
};
