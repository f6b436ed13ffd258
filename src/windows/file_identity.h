// Whether standard input is the file or device that standard output writes
// to, from what the system says of each. Pure, the same on every platform,
// so that every case of it is tested everywhere.
#pragma once

#include "../streams.h"

#include <array>
#include <cstdint>
#include <optional>

namespace tobrenzel {

// What the system says of one file on disk.
struct FileIdentity {
  // Why the system could not say, or 0.
  int error = 0;
  // The volume's serial number, its low 32 bits, which every query gives;
  // 0 where the system does not know the volume. Under Wine that is every
  // file that a POSIX shell's redirection opened, and every file outside
  // the file systems of the drives Wine knows.
  std::uint32_t volume = 0;
  // The file's ID on its volume. Under Wine a block device's is that of
  // its node: two nodes of one device have two.
  std::array<unsigned char, 16> id = {};
  // What a write changes, where the system says: under Wine a block device
  // has none of it.
  struct State {
    std::int64_t written = 0; // when the file was last written
    std::int64_t size = 0;
    bool operator==(const State&) const = default;
  };
  std::optional<State> state;
  // Of a handle without that state, the storage device it names, as the
  // system numbers its devices, or why the system could not say.
  struct Device {
    std::uint32_t type = 0;
    std::uint32_t number = 0;
    std::uint32_t partition = 0;
    bool operator==(const Device&) const = default;
  };
  std::optional<Device> device;
  int device_error = 0;
};

// One file is the same file at every look; the same ID on a volume that
// cannot be told is taken for the same file unless what a write changes
// tells the two apart. in_again is standard input looked at after standard
// output: had the input been written in between, a difference would show
// nothing.
//
// Two handles that have nothing of what a write changes are devices: each
// is the device it names, whatever node it was opened by, and a device
// holds data that a loop destroys. Where either cannot be told, the two may
// be one, and they are refused with the error.
inline Separation separation(const FileIdentity& in, const FileIdentity& out,
                             const FileIdentity& in_again) {
  using enum Separation::Verdict;
  if (in.error != 0 || in_again.error != 0)
    return {input_unknown, in.error != 0 ? in.error : in_again.error};
  if (out.error != 0)
    return {output_unknown, out.error};
  if (!in.state && !out.state) {
    if (!in.device)
      return {input_unknown, in.device_error};
    if (!out.device)
      return {output_unknown, out.device_error};
    return {*in.device == *out.device ? same : apart};
  }
  if (in.id != out.id)
    return {apart};
  if (in.volume != 0 && out.volume != 0)
    return {in.volume == out.volume ? same : apart};
  const bool told_apart =
      in.state && out.state && in.state == in_again.state && in.state != out.state;
  return {told_apart ? apart : same};
}

// Which standard stream a look is at.
enum class Side { input, output };

// Looks at standard input, then at standard output, then at standard input
// once more, by look(side), and judges what the three looks found.
template <typename Look> Separation separate(Look look) {
  const FileIdentity in = look(Side::input);
  const FileIdentity out = look(Side::output);
  const FileIdentity in_again = look(Side::input);
  return separation(in, out, in_again);
}

} // namespace tobrenzel
