// The board fitter's straightforward form: every cell's pixels summed in
// floating point, the nearest of the sixteen colours found by trying each,
// every cell fitted anew each frame. The tests hold the real fitter
// (bbs/board_cells.h) against it, and the benchmarks measure its speed-up.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "bbs/board_cells.h"

namespace reference {

class BoardCellFitter {
public:
    BoardCellFitter(int columns, int rows, BoardColours colours);

    // Each cell's look and how much squared error it takes away from the
    // one shown (infinity for every cell when shown is empty).
    void Fit(std::span<const std::uint8_t, DisplayPixels> pixels, const std::array<DacColour, 256>& palette,
             std::span<const BoardCell> shown, std::vector<BoardCell>& looks, std::vector<float>& gains);

    using Rgb = std::array<float, 3>;
    struct Quarter {
        Rgb sum{};
        float count = 0;
    };
    struct Sums {
        std::array<Quarter, 4> quarters;  // top left, top right, bottom left, bottom right
    };
    float CostOf(const Sums& cell, const BoardCell& look) const;

private:
    struct Uniform {
        BoardCell look;
        Rgb colour;
    };
    void BuildUniforms();
    void SumCells(std::span<const std::uint8_t, DisplayPixels> pixels, const std::array<DacColour, 256>& palette);
    BoardCell BestLook(const Sums& cell);
    const Uniform& NearestUniform(const Rgb& mean);
    std::uint8_t Nearest(const Rgb& colour, int count) const;
    Rgb ColourOf(std::uint32_t code) const;

    int columns_;
    int rows_;
    BoardColours colours_;
    std::array<Rgb, 16> cga_{};
    std::vector<Uniform> uniforms_;
    std::vector<std::uint16_t> uniformOf_;
    std::vector<int> columnOf_;
    std::vector<int> rowOf_;
    std::vector<Sums> sums_;
};

}  // namespace reference
