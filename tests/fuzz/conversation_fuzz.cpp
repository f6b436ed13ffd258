// Fuzzes the conversation of src/main.cpp over scripted streams: the
// fuzzer's bytes decide the input, how it is cut into reads, which of those
// are packets and which find input ready rather than maybe waiting, where a
// read fails or is interrupted, which writes of standard output and
// standard error are short or fail and whether the close fails, and every
// run is checked against the model of tests/seam/model.h. The conversation
// is built with blocks of 32 bytes, so that these inputs reach every
// boundary of its buffers. It proves the conversation, not a platform file.
//
// The input comes first, as libFuzzer's random-length string (a backslash
// escapes the next byte, a lone backslash ends it), so that its dictionary
// words land in the text; the bytes after it, taken from the end, decide the
// rest, and when they run out each read takes all that is left and may
// wait, and each write takes all it is given.

#include "model.h"
#include "scripted_streams.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>

using namespace tobrenzel_seam;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider provider(data, size);
  const std::string input = provider.ConsumeRandomLengthString(size);
  Script script;
  for (std::size_t at = 0; at < input.size();) {
    const auto cut = provider.ConsumeIntegral<std::uint8_t>();
    // Rarely, the read after this much input fails or is interrupted.
    if (cut >= 0xFC && at > 0) {
      script.reads.push_back(cut >= 0xFE ? interrupt() : read_error(io_error));
      script.reads.back().ready = (cut & 1) != 0;
      break;
    }
    const std::size_t taken =
        cut == 0 ? input.size() - at : std::min<std::size_t>(cut % 64 + 1, input.size() - at);
    // About a quarter of the reads are packets, up to twice a block: one that a
    // read cuts must be larger than a block.
    std::string piece = input.substr(at, taken);
    script.reads.push_back(cut >= 0xC0 ? packet(std::move(piece)) : bytes(std::move(piece)));
    at += taken;
    // Whether the platform says that this read will find input at once.
    script.reads.back().ready = provider.ConsumeBool();
  }
  if (provider.ConsumeIntegral<std::uint8_t>() == 0xFF)
    script.close_error = io_error;
  // A few writes of standard error, short or failing, for the diagnostics.
  for (auto count = provider.ConsumeIntegral<std::uint8_t>() % 8; count > 0; --count) {
    const auto write = provider.ConsumeIntegral<std::uint8_t>();
    script.error_writes.push_back(write == 0     ? all()
                                  : write < 0xF8 ? part(write % 32)
                                                 : fails(io_error));
  }
  while (provider.remaining_bytes() > 0 && script.writes.size() < 64) {
    const auto write = provider.ConsumeIntegral<std::uint8_t>();
    script.writes.push_back(write == 0     ? all()
                            : write < 0xF4 ? part(write)
                            : write < 0xFA ? fails(no_space)
                                           : fails(reader_gone));
  }
  const Outcome run = converse(script);
  const std::string fault = check(script, run);
  if (!fault.empty()) {
    std::cerr << "The conversation broke the rules:\n" << fault << "Its calls:\n";
    for (const Call& call : run.calls)
      std::cerr << "  " << call << "\n";
    std::cerr.flush();
    std::abort();
  }
  return 0;
}
