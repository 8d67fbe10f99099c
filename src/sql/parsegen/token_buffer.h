// The parse bundle's token stream: the runtime's buffered stream, able to lex
// ahead to a given token, which the parenthesis shortcut needs to find where a
// group closes. Belongs to one bundle, and so to one thread.
#pragma once

#include <cstddef>

#include "antlr4-runtime.h"

namespace halvane::parsegen {

class TokenBuffer : public antlr4::CommonTokenStream {
 public:
  using CommonTokenStream::CommonTokenStream;

  // Whether the token at `index` exists, lexing up to it.
  bool Reach(size_t index) {
    lazyInit();
    return sync(index);
  }
};

}  // namespace halvane::parsegen
