/*
 * Reads TOML case files that describe test runs of an installer, and checks a finished run against
 * them. ParseCaseFile resolves the installer path and hands each [[case]] table to ParseCase.
 * ParseCase fills the run options and starting state, then passes [case.expect] to ParseExpect.
 * The first malformed entry stops parsing, with its message left in *error by FailAt. CheckCase
 * then compares a case with the run's Report and the Snapshot taken after the run, returning one
 * message per unmet expectation, or none when all hold.
 */
#include "tools/qorv/run/cases.h"

#include <filesystem>

#include "tools/common/text.h"

namespace qorv::run {
namespace {

// Three outcomes: the key is missing (nullptr, *ok true), the key is not an array of tables
// (nullptr, *ok false, error set), or the array is returned. A caller that gets nullptr must
// therefore check *ok.
const toml::array* TableArray(const toml::table& t, const char* key, const std::string& file, std::string* error,
                              bool* ok) {
  *ok = true;
  const toml::node* n = t.get(key);
  if (!n) return nullptr;
  if (!n->is_array_of_tables()) {
    *ok = FailAt(error, file, *n, std::string("'") + key + "' must be an array of tables");
    return nullptr;
  }
  return n->as_array();
}

bool ParseExpect(const toml::table& t, const std::string& file, Case* c, std::string* error) {
  // OnlyKeys rejects any key not in this list, so a misspelt expectation fails rather than being
  // silently ignored.
  if (!OnlyKeys(t, {"exit_code", "boxes", "registry", "dir", "file", "box"}, file, "[case.expect]", error)) return false;
  if (const toml::node* n = t.get("boxes")) {
    // Negative counts are rejected; 0 is a valid expectation that no box appears.
    if (!n->is_integer() || n->as_integer()->get() < 0) return FailAt(error, file, *n, "'boxes' must be a count");
    c->boxCount = static_cast<int>(n->as_integer()->get());
  }
  if (const toml::node* n = t.get("exit_code")) {
    if (!n->is_integer()) return FailAt(error, file, *n, "'exit_code' must be an integer");
    c->exitCode = static_cast<int>(n->as_integer()->get());
  }
  bool ok;
  if (const toml::array* regs = TableArray(t, "registry", file, error, &ok)) {
    for (auto& node : *regs) {
      const toml::table& r = *node.as_table();
      if (!OnlyKeys(r, {"key", "name", "absent", "string", "expand", "dword", "binary", "multi"}, file,
                    "[[case.expect.registry]]", error))
        return false;
      bool absent = false;
      if (const toml::node* a = r.get("absent")) {
        if (!a->is_boolean()) return FailAt(error, file, *a, "'absent' must be true or false");
        absent = a->as_boolean()->get();
      }
      // The name is read here: the state reader wants a value with it.
      std::string name;
      if (const toml::node* n = r.get("name")) {
        if (!n->is_string()) return FailAt(error, file, *n, "'name' must be a string");
        name = n->as_string()->get();
      }
      // An absent entry may not carry a value of any form.
      if (absent && (r.get("string") || r.get("expand") || r.get("dword") || r.get("binary") || r.get("multi")))
        return FailAt(error, file, r, "an entry with absent = true takes no value");
      // The value forms are those of the starting state.
      StateValue sv;
      // Reuses the starting-state entry parser, which fills root, key, value and keyOnly in sv. On
      // failure, the location before ": error: " is replaced by this file and the line where the
      // entry's table begins.
      if (!ParseRegistryEntry(r, file, false, &sv, error)) {
        // Messages name the entry's own line.
        size_t colon = error->find(": error: ");
        *error = file + ":" + std::to_string(r.source().begin.line) + error->substr(colon);
        return false;
      }
      ExpectedValue e;
      e.root = sv.root;
      e.key = sv.key;
      e.name = name;
      // hasName follows whether the key is present, not whether it is empty. So name = "" asks
      // about the key's default value, which CheckCase prints as "(default)".
      e.hasName = r.get("name") != nullptr;
      e.absent = absent;
      e.value = sv.value;
      // keyOnly means no value form was given, which leaves a named, non-absent entry with nothing
      // to compare. An entry with no name only checks whether the key exists.
      if (!absent && sv.keyOnly && e.hasName)
        return FailAt(error, file, r, "give the value (string, expand, dword, binary, multi) or absent = true");
      c->registry.push_back(e);
    }
  } else if (!ok) {
    return false;
  }
  // dir and file share one parser; kind only sets ExpectedEntry::dir and the table name used in
  // messages.
  for (const char* kind : {"dir", "file"}) {
    const toml::array* arr = TableArray(t, kind, file, error, &ok);
    if (!ok) return false;
    if (!arr) continue;
    for (auto& node : *arr) {
      const toml::table& e = *node.as_table();
      bool isDir = std::string(kind) == "dir";
      if (!OnlyKeys(e, {"path", "absent", "attributes"}, file, std::string("[[case.expect.") + kind + "]]", error))
        return false;
      ExpectedEntry x;
      x.dir = isDir;
      const toml::node* p = e.get("path");
      if (!p || !p->is_string()) return FailAt(error, file, e, "'path' (a string) is required");
      x.path = p->as_string()->get();
      if (const toml::node* a = e.get("absent")) {
        if (!a->is_boolean()) return FailAt(error, file, *a, "'absent' must be true or false");
        x.absent = a->as_boolean()->get();
      }
      // Attributes are bits that must all be set after the run; CheckCase ignores any extra bits.
      if (const toml::node* a = e.get("attributes"))
        if (!ParseAttributes(*a, file, &x.attributes, error)) return false;
      c->entries.push_back(x);
    }
  }
  if (const toml::array* boxes = TableArray(t, "box", file, error, &ok)) {
    // Giving any [[case.expect.box]] makes the box list exact: CheckCase compares the number of
    // boxes shown and then each box in order.
    c->checkBoxes = true;
    for (auto& node : *boxes) {
      const toml::table& b = *node.as_table();
      if (!OnlyKeys(b, {"caption", "text", "style", "answer"}, file, "[[case.expect.box]]", error)) return false;
      ExpectedBox x;
      // Each box field is optional and is compared only when given.
      for (const char* k : {"caption", "text"}) {
        if (const toml::node* n = b.get(k)) {
          if (!n->is_string()) return FailAt(error, file, *n, std::string("'") + k + "' must be a string");
          (std::string(k) == "caption" ? x.caption : x.text) = n->as_string()->get();
        }
      }
      if (const toml::node* n = b.get("style")) {
        if (!n->is_integer()) return FailAt(error, file, *n, "'style' must be an integer");
        x.style = static_cast<uint32_t>(n->as_integer()->get());
      }
      if (const toml::node* n = b.get("answer")) {
        if (!n->is_integer()) return FailAt(error, file, *n, "'answer' must be an integer (a button id)");
        x.answer = static_cast<int32_t>(n->as_integer()->get());
      }
      c->boxes.push_back(x);
    }
  } else if (!ok) {
    return false;
  }
  return true;
}

bool ParseCase(const toml::table& t, const std::string& file, Case* c, std::string* error) {
  // A case's keys are its run options, its starting state (registry, dir and file, read from this
  // same table by ParseState) and expect.
  if (!OnlyKeys(t, {"name", "args", "lang", "answers", "answer_default", "max_steps", "timeout", "registry", "dir",
                    "file", "expect"},
                file, "[[case]]", error))
    return false;
  c->line = static_cast<int>(t.source().begin.line);
  const toml::node* n = t.get("name");
  if (!n || !n->is_string()) return FailAt(error, file, t, "every case needs a name (a string)");
  c->name = n->as_string()->get();
  if (const toml::node* a = t.get("args")) {
    if (!a->is_array()) return FailAt(error, file, *a, "'args' must be an array of strings");
    for (auto& x : *a->as_array()) {
      if (!x.is_string()) return FailAt(error, file, x, "'args' must be an array of strings");
      c->options.args.push_back(x.as_string()->get());
    }
  }
  if (const toml::node* l = t.get("lang")) {
    // lang must fit a 16-bit language id.
    if (!l->is_integer() || l->as_integer()->get() < 0 || l->as_integer()->get() > 65535)
      return FailAt(error, file, *l, "'lang' must be a language id from 0 to 65535");
    c->options.lang = static_cast<uint16_t>(l->as_integer()->get());
  }
  if (const toml::node* a = t.get("answers")) {
    if (!a->is_array()) return FailAt(error, file, *a, "'answers' must be an array of button ids");
    for (auto& x : *a->as_array()) {
      if (!x.is_integer()) return FailAt(error, file, x, "'answers' must be an array of button ids");
      c->options.answers.push_back(static_cast<int32_t>(x.as_integer()->get()));
    }
  }
  if (const toml::node* d = t.get("answer_default")) {
    if (!d->is_boolean()) return FailAt(error, file, *d, "'answer_default' must be true or false");
    c->options.answerDefault = d->as_boolean()->get();
  }
  if (const toml::node* m = t.get("max_steps")) {
    if (!m->is_integer() || m->as_integer()->get() < 0) return FailAt(error, file, *m, "'max_steps' must be a count");
    c->options.maxSteps = static_cast<uint64_t>(m->as_integer()->get());
  }
  if (const toml::node* m = t.get("timeout")) {
    if (!m->is_number()) return FailAt(error, file, *m, "'timeout' must be a number of seconds");
    // Both integer and floating timeouts pass is_number, and value<double> reads either one.
    c->options.timeoutSeconds = m->value<double>().value_or(kDefaultTimeoutSeconds);
  }
  // The starting state is parsed before expect, so its errors are reported first.
  if (!ParseState(t, file, &c->options.state, error)) return false;
  if (const toml::node* e = t.get("expect")) {
    if (!e->is_table()) return FailAt(error, file, *e, "'expect' must be a table ([case.expect])");
    if (!ParseExpect(*e->as_table(), file, c, error)) return false;
  }
  return true;
}

// Both the key and the value name go through FoldName before lookup. *keyFound is set even when
// the value is missing, which lets CheckCase tell a missing key from a missing value.
const Value* FindValue(const Snapshot& s, const std::string& key, const std::string& name, bool* keyFound) {
  auto k = s.keys.find(FoldName(key));
  *keyFound = k != s.keys.end();
  if (!*keyFound) return nullptr;
  auto v = k->second.values.find(FoldName(name));
  // The values map holds pairs; the Value is the pair's second member.
  return v == k->second.values.end() ? nullptr : &v->second.second;
}

}  // namespace

bool ParseCaseFile(const std::string& path, CaseFile* out, std::string* error) {
  toml::table table;
  if (!ParseTomlFile(path, &table, error)) return false;
  out->path = path;
  if (!OnlyKeys(table, {"installer", "case"}, path, "the case file", error)) return false;
  if (const toml::node* i = table.get("installer")) {
    if (!i->is_string()) return FailAt(error, path, *i, "'installer' must be a string (a path)");
    std::filesystem::path p = i->as_string()->get();
    // A relative installer path is resolved from the case file's directory and normalized: case
    // file "tests/a.toml" with installer "../out/setup.exe" gives "out/setup.exe".
    if (p.is_relative()) p = std::filesystem::path(path).parent_path() / p;
    out->installer = p.lexically_normal().string();
  }
  const toml::node* cases = table.get("case");
  if (!cases || !cases->is_array_of_tables())
    return FailAt(error, path, cases ? *cases : static_cast<const toml::node&>(table), "the file needs [[case]] tables");
  for (auto& node : *cases->as_array()) {
    Case c;
    if (!ParseCase(*node.as_table(), path, &c, error)) return false;
    // Case names must be unique, and the error points at the second case that uses a name.
    for (const Case& other : out->cases)
      if (other.name == c.name) return FailAt(error, path, node, "a second case named '" + c.name + "'");
    out->cases.push_back(std::move(c));
  }
  return true;
}

std::vector<std::string> CheckCase(const Case& c, const Report& r, const Snapshot& after) {
  std::vector<std::string> out;
  // A run stopped by the step limit or by the timeout is reported as such, and its exit code is
  // not compared. The exit code is compared only when the case gives one.
  if (r.end == "max-steps") {
    out.push_back("the run was stopped after " + std::to_string(r.steps) + " instructions (loop " +
                  std::to_string(r.loopFirst) + " to " + std::to_string(r.loopLast) + ")");
  } else if (r.end == "timeout") {
    out.push_back("the run did not end in time");
  } else if (c.exitCode && *c.exitCode != r.exitCode) {
    out.push_back("exit code " + std::to_string(r.exitCode) + ", expected " + std::to_string(*c.exitCode));
  }
  for (const ExpectedValue& e : c.registry) {
    // Values are looked up as root\key. The where label adds the value name, or "(default)" for an
    // empty name, but only for named entries.
    std::string key = e.root + "\\" + e.key;
    std::string where = key + (e.hasName ? " [" + (e.name.empty() ? std::string("(default)") : e.name) + "]" : "");
    bool keyFound = false;
    const Value* v = FindValue(after, key, e.name, &keyFound);
    // Without a name, only the key's existence is checked. For a named entry, a value expected to
    // be absent fails if it is found; otherwise a missing value, a missing key or an unequal Value
    // is reported with both descriptions.
    if (!e.hasName) {
      if (e.absent && keyFound) out.push_back(where + ": the key exists, expected it absent");
      if (!e.absent && !keyFound) out.push_back(where + ": the key does not exist");
    } else if (e.absent) {
      if (v) out.push_back(where + ": found " + Describe(*v) + ", expected it absent");
    } else if (!v) {
      out.push_back(where + (keyFound ? ": no such value" : ": the key does not exist") + ", expected " +
                    Describe(e.value));
    } else if (*v != e.value) {
      out.push_back(where + ": found " + Describe(*v) + ", expected " + Describe(e.value));
    }
  }
  for (const ExpectedEntry& e : c.entries) {
    auto it = after.entries.find(FoldName(e.path));
    const char* what = e.dir ? "directory" : "file";
    if (e.absent) {
      if (it != after.entries.end()) out.push_back(e.path + ": exists, expected no such " + what);
      continue;
    }
    if (it == after.entries.end()) {
      out.push_back(e.path + ": no such " + std::string(what));
    } else if (it->second.dir != e.dir) {
      out.push_back(e.path + ": is a " + (it->second.dir ? "directory" : "file") + ", expected a " + what);
    } else if ((it->second.attributes & e.attributes) != e.attributes) {
      out.push_back(e.path + ": attributes " + DescribeAttributes(it->second.attributes) + ", expected " +
                    DescribeAttributes(e.attributes) + " set");
    }
  }
  // boxes and a box list can both be given, and each compares its own count, so one mismatch may
  // be reported twice.
  if (c.boxCount && *c.boxCount != static_cast<int>(r.boxes.size()))
    out.push_back(std::to_string(r.boxes.size()) + " message boxes shown, expected " + std::to_string(*c.boxCount));
  if (c.checkBoxes) {
    if (r.boxes.size() != c.boxes.size())
      out.push_back(std::to_string(r.boxes.size()) + " message boxes shown, expected " + std::to_string(c.boxes.size()));
    // Boxes are paired by position up to the shorter list, and messages number them from 1.
    for (size_t i = 0; i < c.boxes.size() && i < r.boxes.size(); ++i) {
      const ExpectedBox& e = c.boxes[i];
      const Box& b = r.boxes[i];
      std::string n = "box " + std::to_string(i + 1);
      if (e.caption && *e.caption != b.caption) out.push_back(n + ": caption " + Quote(b.caption) + ", expected " + Quote(*e.caption));
      if (e.text && *e.text != b.text) out.push_back(n + ": text " + Quote(b.text) + ", expected " + Quote(*e.text));
      if (e.style && *e.style != b.style)
        out.push_back(n + ": style " + DescribeStyle(b.style) + ", expected " + DescribeStyle(*e.style));
      if (e.answer && *e.answer != b.answer)
        out.push_back(n + ": answer " + std::to_string(b.answer) + ", expected " + std::to_string(*e.answer));
    }
  }
  return out;
}

}  // namespace qorv::run
