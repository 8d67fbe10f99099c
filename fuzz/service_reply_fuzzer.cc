// A reply body of the service, read as the client reads it: the JSON text,
// each reply decoder, and a SQL reply's rows printed as the result table.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "cli/client.h"
#include "cli/console_printer.h"
#include "cli/result_table.h"
#include "common/json_reader.h"

namespace {

class DiscardingPrinter : public halvane::cli::consolePrinter {
 public:
  void Errorf(std::string_view) override {}
  void Printf(std::string_view) override {}
  void Println(std::string_view) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto body =
      halvane::common::ParseJson(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!body.ok()) return 0;
  (void)halvane::cli::DecodeFailureResponse(*body);
  (void)halvane::cli::DecodeSchemaResponse(*body);
  (void)halvane::cli::DecodeVerifyIdentityTokenResponse(*body);
  auto reply = halvane::cli::DecodeSqlResponse(*body);
  if (reply.ok()) {
    DiscardingPrinter printer;
    halvane::cli::printHalvaneRows(*reply, printer);
  }
  return 0;
}
