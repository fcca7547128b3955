// The 25 text variables, the work buffers the handlers expand into, and the
// string expander with its scratch buffer. The script's strings come in as
// texts; where they lie in the payload is the loader's business.
#pragma once

#include <cstdint>

namespace qorv {

constexpr int kTextSize = 1024;     // every text buffer: 1023 characters and a NUL
constexpr int kScratchSize = 2048;  // ExpandScratch only
constexpr int kVariableCount = 25;
constexpr int kWorkBufferCount = 4;

constexpr int kVarCmdLine = 20;
constexpr int kVarInstallDir = 21;
constexpr int kVarOutputDir = 22;
constexpr int kVarExeDir = 23;
constexpr int kVarLanguage = 24;

// One-byte codes inside script strings.
constexpr uint8_t CODE_WINDOW = 220;
constexpr uint8_t CODE_VAR = 221;        // 221 + k: variable k (0 to 24)
constexpr uint8_t CODE_VAR_INSTALL_DIR = 242;
constexpr uint8_t CODE_VAR_LANGUAGE = 245;
constexpr uint8_t CODE_PROGRAM_FILES = 246;
constexpr uint8_t CODE_PROGRAMS = 247;
constexpr uint8_t CODE_STARTUP = 248;
constexpr uint8_t CODE_DESKTOP = 249;
constexpr uint8_t CODE_START_MENU = 250;
constexpr uint8_t CODE_QUICK_LAUNCH = 251;
constexpr uint8_t CODE_TEMP = 252;
constexpr uint8_t CODE_WINDOWS = 253;
constexpr uint8_t CODE_SYSTEM = 254;
constexpr uint8_t CODE_ESCAPE = 255;

struct TextState {
  char variables[kVariableCount][kTextSize];  // one after another
  char work[kWorkBufferCount][kTextSize];     // W0 to W3
  char scratch[kScratchSize];                 // ExpandScratch
};
extern TextState g_text;

inline char* VariableAt(int k) { return g_text.variables[k]; }
// The work buffers by the names the instruction descriptions use.
enum WorkBufferName : int { W0, W1, W2, W3 };

inline char* WorkBuffer(WorkBufferName b) { return g_text.work[b]; }
inline char* ExpandScratch() { return g_text.scratch; }

// Expands the codes of source into destination, which is ExpandScratch.
void ExpandString(char* destination, const char* source);

}  // namespace qorv
