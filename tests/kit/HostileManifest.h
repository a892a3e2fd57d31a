#pragma once
#include <filesystem>

namespace kit {

// A small "Manifest.db" built to make a reader past damage work hard: a table "Files"
// WITHOUT ROWID (its rows are the entries of one index b-tree, 1 KB pages) whose
// `readable` HomeDomain entries ("a100", "a101", ... with their file blobs) are followed
// in key order by `damaged` entries "f00000", ... of a domain no device path has, their
// records damaged on the leaves: every even one given a last value longer than its
// record (SQLite cannot read it; its key still compares), every odd one its key read as
// NULL (the domain takes the key's bytes), the middle one a key that sorts before every
// readable entry; and the last leaf's type byte zeroed (SQLite cannot count the rows).
struct HostileManifest {
    // Records on the leaves that no reader can decode (the even ones but the middle).
    int unreadable = 0;
    // Records damaged in all.
    int damaged = 0;

    // Builds the intact file (replacing it), then Damage damages it.
    static void Build(const std::filesystem::path& path, int readable, int damaged);
    static HostileManifest Damage(const std::filesystem::path& path, int damaged);
    static HostileManifest Write(const std::filesystem::path& path, int readable, int damaged) {
        Build(path, readable, damaged);
        return Damage(path, damaged);
    }
};

} // namespace kit
