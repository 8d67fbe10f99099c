// Forced include of every generated grammar source (never included by hand).
// The grammar has a token named NULL; the C macro of that name must be gone
// before the generated code declares it. The runtime headers come first so
// that nothing included later brings the macro back. The base classes of the
// contexts and of the parser, named on the tool's command line, are declared
// here.
#pragma once

#include "antlr4-runtime.h"
#include "node_pool.h"
#include "parser_base.h"

#undef NULL
