// Standard streams on Windows: handles, and the console's UTF-16 interface.
#pragma once

#include "../streams.h"
#include "../utf8.h"

#include <cstddef>
#include <string_view>

namespace tobrenzel {

inline constexpr std::string_view line_break = "\r\n";

// UTF-16 units read or written on a console by one call.
inline constexpr std::size_t console_units = 4096;

class PlatformInput final : public StandardInput {
public:
  PlatformInput();
  Transfer read(char* buffer, std::size_t size) override;
  void give_back(std::size_t count) override;
  bool ready() override;

private:
  Transfer read_file(char* buffer, std::size_t size);
  Transfer read_console(char* buffer, std::size_t size);

  void* handle_; // a HANDLE
  bool console_;
  bool pipe_;
  bool file_;          // on disk, where the read position can be set back
  bool ended_ = false; // the end-of-input byte has been read
  // Console text converted to UTF-8 but not yet handed over.
  char pending_[3 * console_units];
  std::size_t pending_begin_ = 0;
  std::size_t pending_end_ = 0;
  // A high surrogate that ended a console read, waiting for its partner.
  wchar_t high_surrogate_ = 0;
};

class PlatformOutput final : public StandardOutput {
public:
  explicit PlatformOutput(OutputChannel channel = OutputChannel::standard_output);
  Transfer write(const char* data, std::size_t size) override;
  int finish() override;

private:
  Transfer write_file(const char* data, std::size_t size);
  Transfer write_console(const char* data, std::size_t size);

  void* handle_; // a HANDLE
  bool console_;
  // The text for a console, with the start of a character that the last
  // write did not finish.
  Utf8Pieces pieces_;
};

} // namespace tobrenzel
