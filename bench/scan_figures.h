#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

// scan_bench --damage: what whole damaged pages cost each app, and what a whole scan
// costs against the plain read (see scan_figures.cpp).
//   argv: <work folder> [scale] [--runs N] [--against OTHER_SCAN_BENCH]... [--ratio-only]
//         [--no-timing] [--apps NAME,...] [--cases NAME,...] [--scanner SCAN_BENCH]
int RunDamageFigures(const char* self, int argc, char** argv);

// The tables of a SQLite file with their row counts; empty for any other file.
std::vector<std::pair<std::string, int64_t>> SqliteTablesOf(const std::filesystem::path& file);
