/*
 * Runs the shared cases against the header's default configuration, as suite Compiler.
 */
#include "util/compiler.hpp"

#define COMPILER_SUITE Compiler
#include "compiler_cases.hpp"
