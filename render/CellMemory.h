#pragma once
// Room for a matrix's cells, whose count a file gives: a count that the machine's memory and
// swap together cannot hold is refused before any of it is asked for (with overcommitted
// memory the allocation would succeed, and the reading of the cells then be killed), and an
// allocation that fails all the same is an error, not the end of the program.

#include <cstdint>
#include <string>
#include <vector>

// "not enough memory for N cells (B bytes)".
std::string NoMemoryFor(uint64_t nCells);

// Makes cells nCells zeros; empty, or NoMemoryFor(nCells) with cells left as they were.
std::string SizeCells(std::vector<float>& cells, uint64_t nCells);
