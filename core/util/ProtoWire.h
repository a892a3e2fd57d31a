#pragma once
// Checked reads of protocol-buffer wire data (the blobs several apps keep in their
// databases): a varint, and a key with its length-delimited payload.
#include <cstdint>
#include <string>

class ProtoWire {
  public:
    // A little-endian base-128 varint of at most 9 bytes (the ninth without a further
    // byte) within the `length` bytes at `data` into *out (when given): the bytes it took,
    // -1 when it does not end within them. With `checkLength` the value is a length that
    // must fit in the bytes after the varint.
    static int Varint(const uint8_t* data, int32_t length, uint64_t* out, bool checkLength);
    // Reads one field at *cursor (`remaining` bytes): its key, then its length and payload.
    // With `copy` the payload, up to its first NUL, goes to *out. The cursor moves past the
    // payload, or to its start when the payload opens a nested message (field 1,
    // length-delimited), so that the next call descends into it. False when the field does
    // not lie whole in the bytes.
    static bool LengthDelimitedField(const char** cursor, int32_t* remaining, std::string* out, bool copy);
};
