// The program links no fmt library (link_archives.sh): the one function of
// it that the libraries call out of line is compiled here from fmt's headers.
#define FMT_HEADER_ONLY 1
#include <fmt/format.h>

#include <string>

namespace {
// Taking its address makes the compiler emit the inline definition.
[[gnu::used]] std::string (*const kVformat)(fmt::string_view, fmt::format_args) = &fmt::vformat;
}  // namespace
