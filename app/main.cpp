#include "options.h"

#include <iostream>

int main(int argc, char* argv[]) { return halvern::runProgram(argc, argv, std::cout, std::cerr); }
