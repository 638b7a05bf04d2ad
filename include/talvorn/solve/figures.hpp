// A variant's reference figures: what each layer of its solution holds, as a short text file kept
// beside the code (docs/tables/), so that a solution made later, by a changed solver or on
// another machine, is compared with a known one without the tables themselves.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "talvorn/solve/solver.hpp"

namespace talvorn::solve {

struct LayerFigures {
  int geese = 0;
  bool distances = false;
  std::uint64_t positions = 0;  // both sides to move
  std::uint64_t wins = 0;       // for the side to move, both sides counted
  std::uint64_t losses = 0;
  std::uint64_t draws = 0;
  int longestWin = -1;  // moves; -1 where distances are not kept or there is no win
  // The sum over every position p, both sides to move, of a 64-bit mix of p's number (the fox
  // to move first, then the geese, each side in the order of the layer index) and its stored
  // value. Two layers with the same checksum hold the same values, barring a collision.
  std::uint64_t checksum = 0;
  friend bool operator==(const LayerFigures&, const LayerFigures&) = default;
};

LayerFigures figuresOf(const LayerReport& report);

// The figures of the layers of settings.foxWinsBelow to settings.largestGeese geese as their files
// in settings.directory hold them; a layer whose file cannot be read is left out.
std::vector<LayerFigures> tableFigures(const SolveSettings& settings);

// The name of a variant's figures file in docs/tables/: "fox-below-2-geese-4.txt" when every
// layer keeps distances, otherwise ending "-distances-2.txt" with the largest layer that does.
std::string figuresFileName(const SolveSettings& settings);

// The text of a figures file: comment lines naming the variant and the command that made it, then
// one line a layer.
std::string figuresText(const SolveSettings& settings, const std::vector<LayerFigures>& layers);

// Reads a figures file's text; throws std::invalid_argument naming the line it cannot read.
std::vector<LayerFigures> parseFigures(const std::string& text);

// Reads a figures file; throws std::invalid_argument naming the file and what is wrong with it.
std::vector<LayerFigures> readFigures(const std::filesystem::path& file);

// Writes a figures file through the game's file writer (game::FileWriteError when it cannot).
void writeFigures(const std::filesystem::path& file, const std::string& text);

// What differs, one line each ("the 4-goose layer: wins 103248, expected 103249"), among the
// layers of `found`'s goose counts and of `expected`'s: a layer expected and not found is named,
// and so is one found and not expected. Empty when they agree.
std::vector<std::string> figuresDifferences(const std::vector<LayerFigures>& expected,
                                            const std::vector<LayerFigures>& found);

}  // namespace talvorn::solve
