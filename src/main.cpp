// main.cpp - the entry point: the process readied for the run, the run, and its end.
#include <string>
#include <string_view>
#include <vector>

#include "os/process.h"
#include "run/run.h"

int main(int argc, char* argv[]) {
  prepareProcess();
  const std::vector<std::string> arguments = commandLineArguments(argc, argv);
  return endOfRun(tidy(std::vector<std::string_view>(arguments.begin(), arguments.end())));
}
