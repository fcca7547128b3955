// What `qorv inspect` reports about an installer, without running it: the
// layout, the settings, languages, sections, data blocks, a signature after
// the checksum, and the findings of the static checks. The JSON form follows
// docs/contents.schema.json.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tools/qorv/qs/qs.h"

namespace qorv::cli {

struct Finding {
  std::string severity;  // "error": the runtime would misbehave or refuse; "warning": it would surprise
  std::string where;     // "instruction 4 p1", "language 0 slot 6", "header", ...
  std::string message;
};

// The static checks: invalid opcodes, targets and variable indices out of
// range, string offsets outside the string area, texts without a
// terminator, data-block offsets past the end of the file, sections that
// start outside the instructions.
std::vector<Finding> StaticChecks(const qs::Payload& p);

// Bytes after the checksum that look like an Authenticode signature: the
// PE security directory points at them, or they open with a
// WIN_CERTIFICATE of PKCS#7 signed data.
bool LooksSigned(const qs::Payload& p);

nlohmann::json InspectJson(const std::string& name, const qs::Payload& p, bool loads);
std::string InspectText(const nlohmann::json& j);

}  // namespace qorv::cli
