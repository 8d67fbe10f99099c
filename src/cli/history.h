// History: every submitted input of the interactive console, kept in memory
// and appended to a file, and browsed with Up and Down. Entries are whole
// inputs and may span lines; in the file each is followed by U+2028 and a
// line feed (an entry's own U+2028 before a line feed is written so that it
// comes back as it was). Used from the console's main loop only.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.h"

namespace halvane::cli {

// Each entry in the file ends with this: U+2028 LINE SEPARATOR, line feed.
inline constexpr std::string_view kHistorySeparator = "\xE2\x80\xA8\n";

// Of a longer history file only the newest entries within this many bytes
// at its end are read.
inline constexpr size_t kMaxHistoryFileBytes = size_t{4} << 20;

class History {
 public:
  // Loads the entries of `filename`; a missing or unreadable file gives none.
  // A path that is not a regular file (a FIFO, a device) or that belongs to
  // another user is never read nor written: problem() says so and the
  // entries live in memory only. A file that others may read is made
  // private. Of a file over `max_bytes` only the whole entries of its last
  // `max_bytes` are read. A last record cut short (no separator at the end of
  // the file, as a kill or a full disk leaves it) is an entry of its own.
  explicit History(std::string filename, size_t max_bytes = kMaxHistoryFileBytes);

  // Stores the input in memory and appends it to the file (created with mode
  // 0600: inputs may hold secrets), first ending a record that the file's
  // end cut short. "exit" and "quit" in any case are not stored. On a file
  // error the entry stays in memory and the error is returned; the browse
  // list is then left as it was. A refused path (problem()) fails the same
  // way, with its refusal, at every call.
  common::Status Add(const std::string& input);

  // Rebuilds the browse list: the entries and one empty slot for typing,
  // which is selected.
  void Clear();

  // One step back or forward through the browse list. The slot being left
  // keeps `current`; returns the text of the slot reached and true, or
  // `current` and false when there is no further slot.
  std::pair<std::string, bool> Older(const std::string& current);
  std::pair<std::string, bool> Newer(const std::string& current);

  const std::vector<std::string>& histories() const { return histories_; }
  const std::string& filename() const { return filename_; }
  // Why the file is not kept (no regular file, another user's); empty when
  // it is.
  const std::string& problem() const { return problem_; }

 private:
  std::vector<std::string> histories_;
  std::vector<std::string> tmp_;
  int selected_ = 0;
  std::string filename_;
  std::string problem_;
};

History NewHistory(std::string filename);

}  // namespace halvane::cli
