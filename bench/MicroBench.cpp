// Micro-benchmarks of the two per-value hot spots against the C library: reading a number
// of a peak line, and printing a cell of the matrix.

#include "matrix/FloatFormat.h"
#include "text/LineGrammar.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace
{
// Peak-line numbers as exports hold them: m/z with four decimals, intensities with one.
std::vector<std::string> Numbers()
{
    // A fixed seed gives both reading benchmarks the same 4096 strings in the same order, so their
    // times can be compared.
    std::mt19937 random(3);
    std::vector<std::string> numbers;
    char szText[64];
    for (int i = 0; i < 4096; ++i)
    {
        // Odd entries run from 50.0000 to 1999.9999, even ones from 0.0 to 999999.9, so short and
        // long numbers alternate.
        std::snprintf(szText, sizeof szText, i % 2 ? "%.4f" : "%.1f",
                      i % 2 ? 50 + (random() % 19500000) / 10000.0 : (random() % 10000000) / 10.0);
        numbers.push_back(std::string(szText) + "\t        ");
    }
    return numbers;
}

void ReadNumberOurs(benchmark::State& state)
{
    const std::vector<std::string> numbers = Numbers();
    size_t i = 0;
    for (auto _ : state)
    {
        const std::string& s = numbers[i++ % numbers.size()];
        float f = 0;
        // The text ends in a tab and eight spaces. Taking 8 off the end leaves the number and its
        // tab in the range, with the spaces as readable memory behind it.
        benchmark::DoNotOptimize(ScanFloat(s.data(), s.data() + s.size() - 8, f));
        benchmark::DoNotOptimize(f);
    }
}
BENCHMARK(ReadNumberOurs);

void ReadNumberStrtof(benchmark::State& state)
{
    const std::vector<std::string> numbers = Numbers();
    size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(std::strtof(numbers[i++ % numbers.size()].c_str(), nullptr));
}
BENCHMARK(ReadNumberStrtof);

// Values from 0.25 (1 / 4) to just under a million, the same for both printing benchmarks because
// the seed is fixed.
std::vector<float> Cells()
{
    std::mt19937 random(4);
    std::vector<float> cells;
    for (int i = 0; i < 4096; ++i)
        cells.push_back(float(std::pow(10.0, (random() % 6000) / 1000.0) / (1 + random() % 4)));
    return cells;
}

void PrintCellOurs(benchmark::State& state)
{
    const std::vector<float> cells = Cells();
    char szText[MAX_FIXED6_LENGTH];
    size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(FormatFixed6(szText, cells[i++ % cells.size()]));
}
BENCHMARK(PrintCellOurs);

void PrintCellSnprintf(benchmark::State& state)
{
    const std::vector<float> cells = Cells();
    char szText[64];
    size_t i = 0;
    // A float passed to a variadic function becomes a double anyway; the cast spells that out.
    // Below a million, "%f" needs at most 13 characters, well within the buffer.
    for (auto _ : state)
        benchmark::DoNotOptimize(
            std::snprintf(szText, sizeof szText, "%f", double(cells[i++ % cells.size()])));
}
BENCHMARK(PrintCellSnprintf);
} // namespace

BENCHMARK_MAIN();
