// The two halves of spanner_reply_fuzzer: streams of the reader's model made
// from the input (spanner_reply_model.cc), and a reply of any bytes
// (spanner_reply_fuzzer.cc).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Prints `what` and ends the run: the input shows a fault.
[[noreturn]] void Fault(const std::string& what);

// Makes a result and the streams that send it from `data`, reads them as
// RowReader does and holds the read to what the README promises.
void ReadModelStreams(const uint8_t* data, size_t size);
