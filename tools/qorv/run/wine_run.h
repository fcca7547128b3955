// The run under Wine: the real stub in a Wine prefix of qorv's own, made
// once from the same simulated machine as the host run (user "user", the
// same folders), copied for every run so that runs never see each other.
// The registry and drive C: are read before and after the run by a helper
// program that uses the wide API (exact types and bytes); message boxes are
// seen through Wine's relay trace of MessageBoxA (style, caption, text, the
// button returned) and, when answers are given, shown on an Xvfb display
// and answered by a helper that clicks the button with that id.
#pragma once

#include <string>

#include "tools/qorv/run/runner.h"

namespace qorv::run {

// Where qorv keeps its Wine prefix and helpers: $QORV_WINE_HOME, else
// $XDG_CACHE_HOME/qorv/wine, else ~/.cache/qorv/wine.
std::string WineHome();

Report RunUnderWine(const RunOptions& options, Snapshot* after = nullptr);

}  // namespace qorv::run
