// The completion menu's model: the current suggestions and which one is
// selected (CompletionManager), and the formatting of the menu's rows to a
// width (FormatSuggestions). Used from the console's main loop only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "cli/prompt/console_io.h"
#include "cli/prompt/document.h"

namespace halvane::prompt {

struct Suggest {
  std::string Text;
  std::string Description;
};

using Completer = std::function<std::vector<Suggest>(const Document&)>;

// The console keeps at most this many suggestions.
inline constexpr uint16_t maxCompletionSize = 8;

class CompletionManager {
 public:
  CompletionManager(Completer completer, uint16_t max, Logger logger = nullptr);

  // Runs the completer and keeps its first `max` suggestions; returns how many
  // were kept. The selection is not changed.
  int Update(const Document& document);
  // Brings `selected` back into range after it was changed: past the last
  // suggestion resets, below -1 wraps to the last one.
  void update();
  void Next();
  void Previous();
  // Nothing selected; the suggestions become those of the empty text.
  void Reset();

  // The selected suggestion, or false when none is selected.
  bool GetSelectedSuggestion(Suggest* out);
  const std::vector<Suggest>& GetSuggestions() const { return tmp_; }
  bool IsAtLastItem() const;
  int GetSelected() const { return selected_; }
  bool Completing() const { return selected_ != -1; }

  // For the console's own stepping before `update`.
  void SetSelected(int selected) { selected_ = selected; }

 private:
  int selected_ = -1;
  std::vector<Suggest> tmp_;
  uint16_t max_;
  Completer completer_;
  Logger logger_;
};

inline CompletionManager NewCompletionManager(Completer completer, uint16_t max,
                                              Logger logger = nullptr) {
  return CompletionManager(std::move(completer), max, std::move(logger));
}

struct FormattedTexts {
  std::vector<std::string> texts;
  int width = 0;
};

// One menu column: every text padded with blanks or shortened with "..." to a
// common width, between prefix and suffix, within `max` terminal cells (texts
// are shown escaped, each character taking its width). Too little room
// logs "[WARN] formatTexts: max is lower than length of prefix and suffix."
// and gives empty texts and width 0.
FormattedTexts formatTexts(const std::vector<std::string>& texts, int max,
                           const std::string& prefix, const std::string& suffix,
                           const Logger& logger = nullptr);

struct FormattedSuggestions {
  std::vector<Suggest> suggestions;
  int width = 0;  // every row is exactly this many cells wide
};

// The menu rows: formatted texts, then descriptions in the room left.
FormattedSuggestions FormatSuggestions(const std::vector<Suggest>& suggestions, int max,
                                       const Logger& logger = nullptr);

}  // namespace halvane::prompt
