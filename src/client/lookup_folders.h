#pragma once
// Where start-up may read the core program and the provider's settings file
// from. An installed client reads only beside itself and under its install
// prefix: the working folder is wherever the user's shell happened to be, and
// a program or panel address planted there must not be trusted. The
// development run (KORVATH_RUN_MODE=dev) also searches the working folder and
// its parents, as a source checkout is laid out.

#include <string>

namespace client {

// KORVATH_RUN_MODE=dev.
bool developmentRun();

struct LookupFolders {
  std::string clientDir;   // the running program's folder; empty when unknown
  std::string installDir;  // <install prefix>/lib/korvath-client
  std::string workingDir;  // empty outside the development run: not searched
};

// The folders of this run.
LookupFolders lookupFolders();

}  // namespace client
