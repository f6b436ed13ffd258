// Every short input over the bytes that matter to the
// conversation, and one that stands for all others, under every way of
// cutting it into reads, with reads that may wait and reads that find
// input ready, against the model: small faults show in small
// cases, and this finds all of them in this scope, deterministically. It
// runs against copies of the conversation with blocks of 64 bytes, which
// buffer these inputs' replies as the program's blocks do, and of 2 bytes,
// whose buffers these inputs fill and grow. It proves the conversation
// (scripted), not a platform file.

#include "model.h"
#include "sanitized.h"
#include "scripted_streams.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tobrenzel_seam {
namespace {

constexpr std::string_view alphabet = "!stop\r\nx";
// Each byte more multiplies the inputs by the alphabet and doubles their
// cuttings. Without the sanitizers the table runs every length up to the
// longest; under them, where each conversation costs many times as much,
// it stops a byte short, so that a machine of two cores runs it well
// within its time.
#ifdef TOBRENZEL_SANITIZED
constexpr std::size_t longest = 5;
#else
constexpr std::size_t longest = 6;
#endif

// Runs every input of this length that starts with first under every
// cutting; the first mismatch, or empty.
std::string try_all(std::size_t length, char first) {
  std::string input(length, alphabet[0]);
  if (length > 0)
    input[0] = first;
  std::vector<std::size_t> digits(length, 0);
  for (;;) {
    for (std::size_t i = 1; i < length; ++i)
      input[i] = alphabet[digits[i]];
    const std::string whole = transcript(input, true);
    // Bit i of cuts set: a read ends after byte i.
    const std::size_t cuttings = length > 1 ? std::size_t{1} << (length - 1) : 1;
    // Each cutting twice: with no read ready, so that every read must find
    // all output written, and with every other read ready, the first or
    // the second by the cutting, so that replies gather across reads.
    for (std::size_t run_of = 0; run_of < 2 * cuttings; ++run_of) {
      const std::size_t cuts = run_of / 2;
      const bool some_ready = run_of % 2 != 0;
      Script script;
      std::size_t begin = 0;
      for (std::size_t i = 0; i + 1 < length; ++i)
        if ((cuts >> i & 1) != 0) {
          script.reads.push_back(bytes(input.substr(begin, i + 1 - begin)));
          begin = i + 1;
        }
      if (begin < length)
        script.reads.push_back(bytes(input.substr(begin)));
      if (some_ready)
        for (std::size_t i = cuts % 2; i < script.reads.size(); i += 2)
          script.reads[i].ready = true;
      const Outcome run = converse(script);
      // The order of the calls is checked in every case, since a fault of
      // the order (a read with a reply still unwritten, a read after the
      // end) may leave the output itself as it should be.
      std::string fault = check(script, run);
      if (fault.empty() && (run.out != whole || run.status != "exit 0" || !run.err.empty()))
        fault = "output " + ::testing::PrintToString(run.out);
      if (!fault.empty())
        return "input " + ::testing::PrintToString(input) + ", cuts " + std::to_string(cuts) +
               (some_ready ? ", every other read ready" : "") + ": " + fault;
    }
    std::size_t i = 1;
    for (; i < length && ++digits[i] == alphabet.size(); ++i)
      digits[i] = 0;
    if (i >= length)
      return {};
  }
}

TEST(Exhaustive, EveryShortInputUnderEveryCuttingGivesTheModelsTranscript) {
  // One job for each length and first byte, shared among threads; the
  // scripted streams keep a script for each thread.
  std::vector<std::pair<std::size_t, char>> jobs;
  for (std::size_t length = 0; length <= longest; ++length)
    for (const char first : length == 0 ? std::string_view("x") : alphabet)
      jobs.emplace_back(length, first);
  std::atomic<std::size_t> next = 0;
  std::mutex found;
  std::vector<std::string> faults;
  auto work = [&] {
    for (std::size_t job; (job = next++) < jobs.size();) {
      std::string fault = try_all(jobs[job].first, jobs[job].second);
      if (!fault.empty()) {
        const std::lock_guard lock(found);
        faults.push_back(std::move(fault));
      }
    }
  };
  std::vector<std::thread> threads(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
  for (std::thread& thread : threads)
    thread = std::thread(work);
  for (std::thread& thread : threads)
    thread.join();
  std::sort(faults.begin(), faults.end());
  EXPECT_TRUE(faults.empty()) << faults.size() << " faults, the first: " << faults.front();
}

} // namespace
} // namespace tobrenzel_seam
