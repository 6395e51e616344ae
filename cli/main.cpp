/*
 * Passes the arguments after argv[0] to RunTarvik and returns its exit code.
 */
#include <iostream>
#include <string>
#include <vector>

#include "cli/app.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return tarvik::cli::RunTarvik(args, std::cout, std::cerr);
}
