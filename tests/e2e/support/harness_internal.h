// What the Wine harness's parts share: settings, files, the environment of
// child processes, and running plain Linux tools. Internal to the harness.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tools/common/child_process.h"

namespace qorv::e2e::detail {

namespace child = qorv::child;

using Clock = std::chrono::steady_clock;

inline constexpr double kPollSeconds = 0.1;
inline constexpr double kToolTimeout = 60;     // wine reg, regdump, xdotool, import
inline constexpr double kBootTimeout = 300;    // first creation of the prefix
inline constexpr double kXvfbStartTimeout = 20;
inline constexpr size_t kLogLimit = 16 * 1024; // of wine's output kept in a result
inline constexpr const char* kReadyStamp = ".qorv-ready";
// Written into the stamp once the prefix is set up; a prefix with another
// stamp is set up again (settings only, not a new prefix).
inline constexpr const char* kPrefixVersion = "qorv e2e prefix 2\n";
inline constexpr const char* kDisplayMarker = "display-active";
inline constexpr const char* kToolsDir = "C:\\qorv\\tools";
inline constexpr const char* kTestsDir = "C:\\qorv\\t";

bool Verbose();
Clock::time_point ProcessStart();
[[noreturn]] void Fail(const std::string& what);
void Sleep(double seconds);
double Since(Clock::time_point start);
std::string Slurp(const std::string& path);
void Spit(const std::string& path, const void* data, size_t size);
std::string NeedTool(const std::string& name, const std::string& package);
std::string EnvOr(const char* name, const std::string& fallback);
using child::DropVar;
using child::ExitCodeOf;
using child::FindInPath;
using child::SetVar;
pid_t SpawnProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                   const std::string& outPath, const std::string& errPath,
                   const std::string& fd3Path = "", bool dieWithParent = false);
int RunTool(const std::vector<std::string>& argv, const std::vector<std::string>& env,
            const std::string& logBase, std::string* out = nullptr,
            double timeoutSeconds = kToolTimeout);
std::pair<std::string, std::string> SplitKey(const std::string& key);

}  // namespace qorv::e2e::detail
