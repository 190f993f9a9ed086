// run.h - the run, or what the command line asks for instead.
#pragma once

#include <string_view>
#include <vector>

// Runs the tool on `arguments`, the command line after the program's name; returns the exit
// status.
int tidy(const std::vector<std::string_view>& arguments);
