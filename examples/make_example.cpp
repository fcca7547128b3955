// Writes an example installer: the real stub followed by a small script that
// creates its installation directory, records what it settled in the
// registry and leaves a marker of its run.
//
//   qorv-example <qorv-stub.exe> <output.exe>
#include <cstdio>
#include <string>

#include "examples/example_script.h"
#include "payload/builder.h"

using namespace qorv::build;

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <qorv-stub.exe> <output.exe>\n", argv[0]);
    return 2;
  }
  ScriptBuilder s = qorv::examples::ExampleScript();
  WriteFileBytes(argv[2], BuildInstaller(ReadFileBytes(argv[1]), s));
  std::printf("wrote %s\n", argv[2]);
  return 0;
}
