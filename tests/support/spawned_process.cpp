#include "support/spawned_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

#include "base/files.h"
#include "support/eventually.h"

extern char** environ;

namespace testing_support {

std::vector<std::string> environmentWith(const std::vector<std::string>& added,
                                         std::initializer_list<std::string_view> dropped) {
  std::vector<std::string> variables;
  for (char** entry = environ; *entry; ++entry) {
    const std::string_view variable = *entry;
    bool drop = false;
    for (auto prefix : dropped) drop = drop || variable.starts_with(prefix);
    if (!drop) variables.emplace_back(variable);
  }
  variables.insert(variables.end(), added.begin(), added.end());
  return variables;
}

SpawnedProcess::SpawnedProcess(Options options) : options_(std::move(options)) {
  std::vector<char*> argv, envp;
  for (auto& argument : options_.arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  for (auto& variable : options_.environment) envp.push_back(variable.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, options_.outputFile.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (options_.errorFile.empty()) {
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, options_.errorFile.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
  }
  // After the output files, so that their paths mean what they meant here.
  if (!options_.workingDirectory.empty()) {
    posix_spawn_file_actions_addchdir_np(&actions, options_.workingDirectory.c_str());
  }
  const int failed = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (failed) {
    pid_ = -1;
    throw std::runtime_error("cannot start " + options_.arguments.front() + ": " + std::strerror(failed));
  }
}

SpawnedProcess::~SpawnedProcess() {
  if (pid_ <= 0) return;
  kill(pid_, options_.stopSignal);
  waitpid(pid_, nullptr, 0);
}

std::optional<int> SpawnedProcess::waitForExit(std::chrono::milliseconds limit) {
  std::optional<int> code;
  eventually(
      [&] {
        int status = 0;
        if (pid_ <= 0 || waitpid(pid_, &status, WNOHANG) != pid_) return false;
        pid_ = -1;
        code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return true;
      },
      limit);
  return code;
}

bool SpawnedProcess::running() { return pid_ > 0 && !waitForExit(std::chrono::milliseconds(0)); }

void SpawnedProcess::signal(int number) {
  if (pid_ > 0) kill(pid_, number);
}

std::string SpawnedProcess::output() const { return base::readFile(options_.outputFile).value_or(""); }

std::string SpawnedProcess::errors() const {
  return options_.errorFile.empty() ? std::string() : base::readFile(options_.errorFile).value_or("");
}

}  // namespace testing_support
