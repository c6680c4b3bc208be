/*
 * Runs the shared cases again with this macro defined, necessarily before the include.
 */
#define TESSALY_PORTABLE_FORMS
#include "util/compiler.hpp"

#define COMPILER_SUITE CompilerPortable
#include "compiler_cases.hpp"
