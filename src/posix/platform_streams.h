// Standard streams on POSIX: plain descriptors.
#pragma once

#include "../streams.h"

#include <cstddef>
#include <string_view>

namespace tobrenzel {

inline constexpr std::string_view line_break = "\n";

class PlatformInput final : public StandardInput {
public:
  PlatformInput();
  Transfer read(char* buffer, std::size_t size) override;
  void give_back(std::size_t count) override;
  bool ready() override;

private:
  // Whether poll tells exactly when a read will not wait, and whether a
  // short read does, by the kind of standard input, which a descriptor
  // keeps for good; and whether the last read came back short so.
  bool readiness_told_ = false;
  bool told_by_short_reads_ = false;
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
