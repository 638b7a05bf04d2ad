// The browser's build reads and writes no table files: it has no file system to keep them in and
// no compression libraries built for it. Its Service is made without a tables directory, so it
// refuses a perfect-play request before any file is named; these are reached by nothing it does.
#include <stdexcept>

#include "table_file.hpp"

namespace talvorn::solve {

namespace {

[[noreturn]] void noTableFiles() {
  throw std::logic_error("this build holds no perfect-play table files");
}

}  // namespace

std::string layerFileName(int, const game::Rules&) {
  noTableFiles();
}

void writeLayer(const std::filesystem::path&, const LayerShape&, std::span<const std::uint64_t>,
                int, game::WriteCalls&) {
  noTableFiles();
}

std::vector<std::uint64_t> readLayer(const std::filesystem::path&, const LayerShape&, int) {
  noTableFiles();
}

std::vector<std::uint64_t> readWords(const std::filesystem::path&, const LayerShape&, std::uint64_t,
                                     std::uint64_t, int) {
  noTableFiles();
}

LayerShape readShape(const std::filesystem::path&, const ExpectedLayer&) {
  noTableFiles();
}

std::optional<LayerShape> shapeInFile(const std::filesystem::path&) {
  noTableFiles();
}

struct LayerReader::Impl {};

LayerReader::LayerReader(const std::filesystem::path&, const ExpectedLayer&) {
  noTableFiles();
}

LayerReader::~LayerReader() = default;

const LayerShape& LayerReader::shape() const {
  noTableFiles();
}

unsigned LayerReader::entry(int, std::uint64_t) const {
  noTableFiles();
}

}  // namespace talvorn::solve
