// Standard streams on POSIX: plain descriptors.
#pragma once

#include "../streams.h"

#include <cstddef>
#include <string_view>

namespace tobrenzel {

inline constexpr std::string_view line_break = "\n";

class PlatformInput final : public StandardInput {
public:
  // What the kind of standard input tells (streams.cpp says why).
  struct Kind {
    bool readiness_told = false;      // poll tells when a read will not wait
    bool told_by_short_reads = false; // a short read tells so too
    bool seekable = false;            // what was read can be given back
  };

  PlatformInput();
  Transfer read(char* buffer, std::size_t size) override;
  void give_back(std::size_t count) override;
  bool ready() override;

private:
  Kind kind_;
  // Whether the last read came back short where that tells.
  bool emptied_ = false;
};

class PlatformOutput final : public StandardOutput {
public:
  explicit PlatformOutput(OutputChannel channel = OutputChannel::standard_output);
  Transfer write(const char* data, std::size_t size) override;
  int finish() override;

private:
  int fd_;
};

} // namespace tobrenzel
