#include "tests/kit/HostileManifest.h"

#include "tests/kit/BackupBuilder.h"
#include "tests/kit/FixtureDb.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

namespace kit {

namespace {

constexpr size_t kPage = 1024;

} // namespace

void HostileManifest::Build(const std::filesystem::path& path, int readable, int damaged) {
    FixtureDb db(path, int(kPage));
    db.exec("CREATE TABLE Files (fileID TEXT PRIMARY KEY, domain TEXT, relativePath TEXT, flags INTEGER, "
            "file BLOB) WITHOUT ROWID");
    db.exec("BEGIN");
    for (int i = 0; i < readable; ++i) {
        const BackupBuilder::Entry e{
            "HomeDomain", "Library/SMS/r" + std::to_string(i), uint64_t(10 + i), 1, 2, 3};
        db.insert("Files", {"fileID", "domain", "relativePath", "flags", "file"},
                  {"a" + std::to_string(100 + i), e.domain, e.relativePath, int64_t(1),
                   Blob{buildManifestFileBlob(e)}});
    }
    for (int i = 0; i < damaged; ++i) {
        char id[8];
        std::snprintf(id, sizeof id, "f%05d", i);
        db.insert("Files", {"fileID", "domain", "relativePath", "flags", "file"},
                  {std::string(id), "d", "p", int64_t(1), nullptr});
    }
    db.exec("COMMIT");
}

HostileManifest HostileManifest::Damage(const std::filesystem::path& path, int damaged) {
    std::string bytes;
    {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // The damaged entries' records on the leaves, found by the leaves' cell pointers (a
    // stale copy in a page's free space stays as it is): the cell's payload length
    // (one or two bytes), then the record header [size 6, fileID type 25, ...] and the
    // fileID "fNNNNN".
    HostileManifest out;
    for (size_t page = 0; page < bytes.size() / kPage; ++page) {
        const size_t header = page * kPage + (page == 0 ? 100 : 0);
        if (uint8_t(bytes[header]) != 0x0A) continue; // a leaf's
        const size_t cells = (size_t(uint8_t(bytes[header + 3])) << 8) | uint8_t(bytes[header + 4]);
        for (size_t i = 0; i < cells; ++i) {
            const size_t pointer = header + 8 + 2 * i;
            size_t at = page * kPage + ((size_t(uint8_t(bytes[pointer])) << 8) | uint8_t(bytes[pointer + 1]));
            at += uint8_t(bytes[at]) < 0x80 ? 1 : 2;
            if (uint8_t(bytes[at]) != 6 || uint8_t(bytes[at + 1]) != 13 + 2 * 6 || bytes[at + 6] != 'f')
                continue;
            at += 6;
            ++out.damaged;
            const int number = std::stoi(bytes.substr(at + 1, 5));
            if (number == damaged / 2) {
                bytes[at] = 'a'; // sorts before every readable key
            } else if (number % 2 == 0) {
                bytes[at - 1] = char(0x7f); // the file value: a blob of 57 bytes
                ++out.unreadable;
            } else {
                bytes[at - 5] = 0, bytes[at - 4] = char(13 + 2 * 7); // the domain takes the key's bytes
            }
        }
    }
    for (size_t page = bytes.size() / kPage; page-- > 1;) {
        if (uint8_t(bytes[page * kPage]) == 0x0A) {
            bytes[page * kPage] = 0;
            break;
        }
    }
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), std::streamsize(bytes.size()));
    return out;
}

} // namespace kit
