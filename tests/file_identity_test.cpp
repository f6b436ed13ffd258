// Whether the Windows program takes standard input for the file that
// standard output writes to, from what the system says of each: the cases
// that no system under test gives at will, a volume that cannot be told,
// a file written while it is looked at, devices that cannot be told, and
// queries that fail.

#include "../src/windows/file_identity.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using tobrenzel::FileIdentity;
using tobrenzel::Separation;
using tobrenzel::Side;
using enum Separation::Verdict;

// ERROR_INVALID_HANDLE and ERROR_INVALID_FUNCTION, as Windows numbers them.
constexpr int invalid_handle = 6;
constexpr int invalid_function = 1;

// A file as the system describes it; with no time written, none of what a
// write changes is known.
FileIdentity file(std::uint32_t volume, unsigned char id, std::optional<std::int64_t> written,
                  std::int64_t size = 3) {
  FileIdentity identity;
  identity.volume = volume;
  identity.id[0] = id;
  if (written)
    identity.state = FileIdentity::State{*written, size};
  return identity;
}

// A device's node, with this ID, as Wine describes a block device: nothing
// of what a write changes, and the device that it names, by its number, or
// none that the system could tell.
FileIdentity device(unsigned char id, std::optional<std::uint32_t> number) {
  FileIdentity identity = file(0, id, {});
  if (number)
    identity.device = FileIdentity::Device{7, *number, 0};
  else
    identity.device_error = invalid_function;
  return identity;
}

FileIdentity failed() {
  FileIdentity identity;
  identity.error = invalid_handle;
  return identity;
}

struct Looks {
  std::string name;
  FileIdentity in, out, in_again;
  Separation::Verdict verdict;
  int error = 0;
};

void PrintTo(const Looks& c, std::ostream* os) { *os << c.name; }

class SameFile : public ::testing::TestWithParam<Looks> {};

// The looks are taken as the platform takes them, input, output, input
// again, each answered by what the system said at that look.
TEST_P(SameFile, IsRefusedUnlessToldApart) {
  const Looks& c = GetParam();
  std::vector<Side> asked;
  const Separation found = tobrenzel::separate([&](Side side) {
    asked.push_back(side);
    if (side == Side::output)
      return c.out;
    return asked.size() == 1 ? c.in : c.in_again;
  });
  EXPECT_EQ(asked, (std::vector<Side>{Side::input, Side::output, Side::input}));
  EXPECT_EQ(found.verdict, c.verdict);
  EXPECT_EQ(found.error, c.error);
}

const Looks looks[] = {
    Looks{"OtherId", file(7, 1, 5), file(7, 2, 5), file(7, 1, 5), apart},
    Looks{"SameIdOnOneVolume", file(7, 1, 5), file(7, 1, 6), file(7, 1, 5), same},
    Looks{"SameIdOnTwoVolumes", file(7, 1, 5), file(8, 1, 5), file(7, 1, 5), apart},
    // Volume serial number 0 is a volume that the system does not know.
    Looks{"SameIdVolumeUnknownWrittenApart", file(0, 1, 5), file(0, 1, 6), file(0, 1, 5), apart},
    Looks{"SameIdVolumeUnknownWrittenTogether", file(0, 1, 5), file(0, 1, 5), file(0, 1, 5), same},
    Looks{"SameIdVolumeUnknownSizesApart", file(0, 1, 5), file(0, 1, 5, 0), file(0, 1, 5), apart},
    Looks{"SameIdOneVolumeUnknown", file(0, 1, 5), file(7, 1, 5), file(0, 1, 5), same},
    // The input was written between the looks: the times tell nothing.
    Looks{"SameIdVolumeUnknownWrittenMeanwhile", file(0, 1, 5), file(0, 1, 6), file(0, 1, 6), same},
    Looks{"SameIdVolumeUnknownGrownMeanwhile", file(0, 1, 5), file(0, 1, 5, 0), file(0, 1, 5, 9),
          same},
    Looks{"SameIdVolumeUnknownOutputHasNothingOfWrites", file(0, 1, 5), file(0, 1, {}),
          file(0, 1, 5), same},
    // Devices are the devices they name, whatever their nodes.
    Looks{"TwoNodesOfOneDevice", device(1, 3), device(2, 3), device(1, 3), same},
    Looks{"TwoDevices", device(1, 3), device(1, 4), device(1, 3), apart},
    Looks{"InputDeviceUnknown", device(1, {}), device(2, 3), device(1, {}), input_unknown,
          invalid_function},
    Looks{"OutputDeviceUnknown", device(1, 3), device(2, {}), device(1, 3), output_unknown,
          invalid_function},
    Looks{"InputUnknown", failed(), file(7, 1, 5), failed(), input_unknown, invalid_handle},
    Looks{"OutputUnknown", file(7, 1, 5), failed(), file(7, 1, 5), output_unknown, invalid_handle},
    Looks{"InputUnknownAtTheSecondLook", file(0, 1, 5), file(0, 1, 6), failed(), input_unknown,
          invalid_handle},
};

INSTANTIATE_TEST_SUITE_P(Identity, SameFile, ::testing::ValuesIn(looks),
                         [](const auto& test) { return test.param.name; });

} // namespace
