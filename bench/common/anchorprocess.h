#pragma once
// An anchor client (a Python script: poplib, smtplib) in one interpreter
// that lives through the whole benchmark, so that its start-up (some 35 ms)
// is not in the anchor's time: each run is asked for with a line (a port)
// on its standard input, and the script answers with a line of the seconds
// it took, timed inside its own process (negative on failure).
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace benchwindow {

class AnchorProcess {
 public:
  explicit AnchorProcess(const std::string& script) {
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      ::close(in[1]);
      ::close(out[0]);
      ::execl("/usr/bin/python3", "python3", script.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    to_ = ::fdopen(in[1], "w");
    from_ = ::fdopen(out[0], "r");
  }
  ~AnchorProcess() {
    if (to_) std::fclose(to_);
    if (from_) std::fclose(from_);
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }
  AnchorProcess(const AnchorProcess&) = delete;
  AnchorProcess& operator=(const AnchorProcess&) = delete;

  // One run with the given line; the seconds the script gave (< 0 on failure).
  double run(const std::string& line) {
    if (!to_ || !from_) return -1;
    std::fprintf(to_, "%s\n", line.c_str());
    std::fflush(to_);
    double seconds = -1;
    if (std::fscanf(from_, "%lf", &seconds) != 1) return -1;
    return seconds;
  }

 private:
  pid_t pid_ = -1;
  FILE* to_ = nullptr;
  FILE* from_ = nullptr;
};

}  // namespace benchwindow
