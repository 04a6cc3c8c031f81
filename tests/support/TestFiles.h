// Files the tests read: the interop corpus of other programs' calendars beside the
// repository (../shared/corpus), and whole files as bytes.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace si::test {

// SI_SOURCE_DIR is the repository's top folder, set by the test targets.
inline const std::filesystem::path kCorpus = std::filesystem::path(SI_SOURCE_DIR) / ".." / "shared" / "corpus";

// The bytes of `path`; empty when it cannot be read.
inline std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace si::test
