// Standard streams on Windows. Pipes and files are read and written as raw
// bytes through their handles, with no C runtime text mode in between: the
// conversation writes its own CR LF line breaks. A console is read and
// written through its UTF-16 interface, so that every character it can show
// reaches the program as UTF-8 and comes back as typed, whatever the
// console's code pages; they are left as they were found.

#include "platform_streams.h"
#include "../find_byte.h"
#include "../utf8.h"
#include "../backoff.h"
#include "file_identity.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <iterator>
#include <string_view>
#include <windows.h>
#include <winioctl.h>

namespace tobrenzel {

namespace {

// One system call moves at most this much.
constexpr std::size_t max_transfer = 1 << 30;
// The byte 0x1A (Ctrl-Z) ends the input on Windows, from a console as from
// a pipe or file; what follows it is left to the next reader of a file.
constexpr char end_of_input = '\x1a';

// The handle of a standard stream and whether it is a console.
struct Handle {
  HANDLE handle = INVALID_HANDLE_VALUE;
  bool console = false;
};

Handle standard_handle(DWORD which) {
  const HANDLE handle = GetStdHandle(which);
  DWORD mode = 0;
  return {handle, handle != nullptr && handle != INVALID_HANDLE_VALUE &&
                      GetConsoleMode(handle, &mode) != 0};
}

int last_error() { return static_cast<int>(GetLastError()); }

// A pipe, anonymous or named. A socket has the same file type, but a read
// of nothing from it is its peer's end; GetNamedPipeInfo fails on it.
bool is_pipe(HANDLE handle) {
  return GetFileType(handle) == FILE_TYPE_PIPE &&
         GetNamedPipeInfo(handle, nullptr, nullptr, nullptr, nullptr) != 0;
}

// Of the pipe file type, but no pipe: a socket. Under Wine so is every
// Linux pipe or socket that Wine hands over.
bool is_socket(HANDLE handle) {
  return GetFileType(handle) == FILE_TYPE_PIPE &&
         GetNamedPipeInfo(handle, nullptr, nullptr, nullptr, nullptr) == 0;
}

// Writes count UTF-16 units to a console, all of them; the error, or 0.
int write_units(HANDLE console, const wchar_t* units, std::size_t count) {
  for (DWORD done = 0; done < static_cast<DWORD>(count);) {
    DWORD put = 0;
    if (WriteConsoleW(console, units + done, static_cast<DWORD>(count) - done, &put, nullptr) == 0)
      return last_error();
    if (put == 0)
      return ERROR_WRITE_FAULT;
    done += put;
  }
  return 0;
}

// Whether a write's error may say that what was written is more than one
// message of the output can carry, a datagram socket's. Under Wine a UDP
// socket that a Windows parent made fails WriteFile so with
// ERROR_MORE_DATA, as the tests' UDP socket shows, and a Linux one handed
// over with ERROR_GEN_FAILURE; WSAEMSGSIZE, Winsock's own error for it,
// was not seen. Such a write is tried again with less, down to one byte,
// which no datagram is too long for.
bool too_long(int error) {
  return error == ERROR_MORE_DATA || error == ERROR_GEN_FAILURE || error == WSAEMSGSIZE;
}

// Whether the error of a write to this output, which was not too long,
// says that nobody reads the output any more: a pipe's reader has closed
// it, or a connection's peer has reset or dropped it. Under Wine a reset
// Linux socket fails WriteFile with ERROR_PIPE_NOT_CONNECTED, as the
// tests' reset connection shows; on Windows a socket's reset
// (STATUS_CONNECTION_RESET) and abort map to the next two, which was not
// tried. Under Wine every error of a Linux socket that Wine has no code
// for is ERROR_GEN_FAILURE, a datagram socket's peer that has gone
// (ECONNREFUSED) among them, as the tests' datagram socket shows: on a
// socket a write of one byte that fails so has nobody to go to.
bool reader_gone(int error, HANDLE output) {
  return error == ERROR_BROKEN_PIPE || error == ERROR_NO_DATA ||
         error == ERROR_PIPE_NOT_CONNECTED || error == ERROR_NETNAME_DELETED ||
         error == ERROR_CONNECTION_ABORTED || (error == ERROR_GEN_FAILURE && is_socket(output));
}

// What a write to this output that failed with this error did.
Transfer failed_write(int error, HANDLE output) {
  return {reader_gone(error, output) ? Transfer::Outcome::reader_gone : Transfer::Outcome::failed,
          0, error};
}

} // namespace

PlatformInput::PlatformInput() {
  const Handle stream = standard_handle(STD_INPUT_HANDLE);
  handle_ = stream.handle;
  console_ = stream.console;
  pipe_ = is_pipe(stream.handle);
  file_ = !console_ && GetFileType(stream.handle) == FILE_TYPE_DISK;
}

// Ready is only what the system reports exactly: a pipe that holds bytes,
// and console text already converted. A console is not: a key may be
// waiting in it while the line it ends is not. Nor is a file on disk,
// whose read may wait, as on a network or user-space file system, which
// under Wine is a disk file too; nor anything else, or a pipe whose look
// fails.
bool PlatformInput::ready() {
  if (ended_ || pending_begin_ != pending_end_)
    return true;
  DWORD available = 0;
  return pipe_ && PeekNamedPipe(handle_, nullptr, 0, nullptr, &available, nullptr) != 0 &&
         available > 0;
}

Transfer PlatformInput::read(char* buffer, std::size_t size) {
  if (ended_)
    return {Transfer::Outcome::ended};
  Transfer done = console_ ? read_console(buffer, size) : read_file(buffer, size);
  if (const char* at = find_byte(buffer, done.size, end_of_input)) {
    // A file is left where the end of its input was, so that whoever
    // shares the handle reads on from there. Should that fail, the
    // conversation still has all of its input.
    const LONGLONG after = static_cast<LONGLONG>(done.size) - (at - buffer) - 1;
    if (file_ && after > 0)
      SetFilePointerEx(handle_, LARGE_INTEGER{.QuadPart = -after}, nullptr, FILE_CURRENT);
    done.size = static_cast<std::size_t>(at - buffer);
    ended_ = true;
    if (done.size == 0)
      done.outcome = Transfer::Outcome::ended;
  }
  return done;
}

// A file is left just after the stop line, for whoever shares the handle;
// a pipe or a console cannot take back what was read. An end-of-input byte
// already read lies among the bytes to go back over, though no read
// handed it out.
void PlatformInput::give_back(std::size_t count) {
  const auto back = static_cast<LONGLONG>(count) + (ended_ ? 1 : 0);
  if (file_ && count > 0)
    SetFilePointerEx(handle_, LARGE_INTEGER{.QuadPart = -back}, nullptr, FILE_CURRENT);
}

Transfer PlatformInput::read_file(char* buffer, std::size_t size) {
  for (Backoff backoff;; Sleep(backoff.next_pause())) {
    DWORD got = 0;
    BOOL read = FALSE;
    // A read of nothing that succeeds is a file's end, but on a pipe it is
    // a write of nothing, an empty message in message mode, as ReadFile's
    // documentation says; the pipe's end is ERROR_BROKEN_PIPE. Under Wine
    // an empty message reads so, while a byte-mode pipe drops such writes.
    // Reading again waits on a blocking pipe, and an empty PIPE_NOWAIT pipe
    // fails with ERROR_NO_DATA.
    do
      read = ReadFile(handle_, buffer, static_cast<DWORD>(std::min(size, max_transfer)), &got,
                      nullptr);
    while (read != 0 && got == 0 && pipe_);
    if (read != 0)
      return {got > 0 ? Transfer::Outcome::moved : Transfer::Outcome::ended, got};
    // The writer of a pipe closing its end is the end of input, also for a
    // pipe in PIPE_NOWAIT mode, whose empty state is ERROR_NO_DATA.
    const int error = last_error();
    if (error == ERROR_BROKEN_PIPE)
      return {Transfer::Outcome::ended};
    // A message-mode pipe's message larger than the buffer fills it and
    // fails the read with ERROR_MORE_DATA; the rest of the message comes
    // with the next read.
    if (error == ERROR_MORE_DATA)
      return {Transfer::Outcome::moved, got};
    if (error != ERROR_NO_DATA)
      return {Transfer::Outcome::failed, 0, error};
  }
}

Transfer PlatformInput::read_console(char* buffer, std::size_t size) {
  while (pending_begin_ == pending_end_) {
    wchar_t units[console_units];
    std::size_t count = 0;
    if (high_surrogate_ != 0)
      units[count++] = high_surrogate_;
    DWORD got = 0;
    const Utf16Room room = utf16_read_room(console_units, count);
    if (ReadConsoleW(handle_, units + room.at, static_cast<DWORD>(room.size), &got,
                     nullptr) == 0)
      return {Transfer::Outcome::failed, 0, last_error()};
    // The console's line input returns at least the line break, and its
    // end of input is Ctrl-Z: nothing at all means that Ctrl-C or
    // Ctrl-Break cut the read short. That is an interrupt, never the end of
    // the conversation.
    if (got == 0)
      return {Transfer::Outcome::interrupted};
    count += got;
    high_surrogate_ = is_high_surrogate(units[count - 1]) ? units[--count] : 0;
    if (count == 0)
      continue;
    pending_begin_ = 0;
    pending_end_ = utf16_to_utf8(units, count, pending_);
  }
  const std::size_t moved = std::min(size, pending_end_ - pending_begin_);
  std::memcpy(buffer, pending_ + pending_begin_, moved);
  pending_begin_ += moved;
  return {Transfer::Outcome::moved, moved};
}

PlatformOutput::PlatformOutput(OutputChannel channel) {
  const Handle stream = standard_handle(
      channel == OutputChannel::standard_error ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
  handle_ = stream.handle;
  console_ = stream.console;
}

Transfer PlatformOutput::write(const char* data, std::size_t size) {
  return console_ ? write_console(data, size) : write_file(data, size);
}

// A write to a pipe or file fails when it fails; nothing is deferred to the
// close. Only an unfinished character for the console is left to write.
int PlatformOutput::finish() {
  wchar_t units[1];
  return write_units(handle_, units, pieces_.finish(units));
}

Transfer PlatformOutput::write_file(const char* data, std::size_t size) {
  size = std::min(size, max_transfer);
  for (Backoff backoff;;) {
    DWORD put = 0;
    if (WriteFile(handle_, data, static_cast<DWORD>(size), &put, nullptr) == 0) {
      const int error = last_error();
      if (too_long(error) && size > 1) {
        size /= 2;
        continue;
      }
      return failed_write(error, handle_);
    }
    if (put > 0)
      return {Transfer::Outcome::moved, put};
    // Nothing written and no error: a full pipe in PIPE_NOWAIT mode. A
    // reader that is gone fails the write with ERROR_NO_DATA instead.
    if (GetFileType(handle_) != FILE_TYPE_PIPE)
      return {Transfer::Outcome::failed, 0, ERROR_WRITE_FAULT};
    Sleep(backoff.next_pause());
  }
}

// Writes one piece of UTF-8 as UTF-16. A character cut at the end of the
// piece waits for the rest in the next write; bytes that are not UTF-8 show
// as the replacement character U+FFFD, never as nothing.
Transfer PlatformOutput::write_console(const char* data, std::size_t size) {
  const std::size_t taken = std::min(size, console_units);
  wchar_t units[Utf8Pieces::max_units(console_units)];
  const std::size_t count = pieces_.convert({data, taken}, units);
  if (const int error = write_units(handle_, units, count); error != 0)
    return failed_write(error, handle_);
  return {Transfer::Outcome::moved, taken};
}

namespace {

FileIdentity identify_file(HANDLE file) {
  FileIdentity identity;
  FILE_ID_INFO id;
  if (GetFileInformationByHandleEx(file, FileIdInfo, &id, sizeof id) != 0) {
    identity.volume = static_cast<std::uint32_t>(id.VolumeSerialNumber);
    std::memcpy(identity.id.data(), id.FileId.Identifier, sizeof id.FileId.Identifier);
    FILE_BASIC_INFO basic;
    FILE_STANDARD_INFO standard;
    if (GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic) != 0 &&
        GetFileInformationByHandleEx(file, FileStandardInfo, &standard, sizeof standard) != 0)
      identity.state = {basic.LastWriteTime.QuadPart, standard.EndOfFile.QuadPart};
    return identity;
  }
  // Windows 7 has no FileIdInfo; its file index is the low half of the
  // same ID on NTFS. Under Wine this fails with ERROR_INVALID_HANDLE on the
  // handles that a POSIX shell's redirections become, where FileIdInfo
  // works.
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileInformationByHandle(file, &info) == 0) {
    identity.error = last_error();
    return identity;
  }
  identity.volume = info.dwVolumeSerialNumber;
  const auto joined = [](DWORD high, DWORD low) { return std::uint64_t{high} << 32 | low; };
  const std::uint64_t index = joined(info.nFileIndexHigh, info.nFileIndexLow);
  std::memcpy(identity.id.data(), &index, sizeof index);
  identity.state = {static_cast<std::int64_t>(joined(info.ftLastWriteTime.dwHighDateTime,
                                                     info.ftLastWriteTime.dwLowDateTime)),
                    static_cast<std::int64_t>(joined(info.nFileSizeHigh, info.nFileSizeLow))};
  return identity;
}

// Which storage device a handle names. Under Wine every handle, a pipe's
// too, names device 1, partition 1, of the disk type: there the number
// tells no two devices apart, and two devices are taken for one.
void identify_device(HANDLE file, FileIdentity& identity) {
  STORAGE_DEVICE_NUMBER device;
  DWORD size = 0;
  if (DeviceIoControl(file, IOCTL_STORAGE_GET_DEVICE_NUMBER, nullptr, 0, &device, sizeof device,
                      &size, nullptr) == 0) {
    identity.device_error = last_error();
    return;
  }
  identity.device = {device.DeviceType, device.DeviceNumber, device.PartitionNumber};
}

// A file of a file system has times and a size; a handle that has none of
// them, as a block device under Wine, is asked which device it names.
FileIdentity identify(HANDLE file) {
  FileIdentity identity = identify_file(file);
  if (identity.error == 0 && !identity.state)
    identify_device(file, identity);
  return identity;
}

} // namespace

// The same regular file or device is refused wherever its positions
// stand: the program writes its greeting before it reads, so the reader
// meets it even in a file that was emptied, read to its end or appended
// to; and with one open file on both sides the greeting goes over the
// input not yet read.
Separation separate_streams() {
  const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (GetFileType(in) != FILE_TYPE_DISK || GetFileType(out) != FILE_TYPE_DISK)
    return {Separation::Verdict::apart};
  return separate([&](Side side) { return identify(side == Side::input ? in : out); });
}

std::string_view describe(int error, std::span<char> room) {
  // The system's messages in the user's language, as UTF-16; the ANSI code
  // page could not show most of them, and a pipe or file wants UTF-8.
  wchar_t text[512];
  DWORD units = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                               static_cast<DWORD>(error), 0, text, std::size(text), nullptr);
  // They end in a full stop and a line break.
  while (units > 0 && std::wstring_view(L" .\r\n").find(text[units - 1]) != std::wstring_view::npos)
    --units;
  const int size = units == 0
                       ? 0
                       : WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(units), room.data(),
                                             static_cast<int>(room.size()), nullptr, nullptr);
  if (size > 0)
    return {room.data(), static_cast<std::size_t>(size)};
  constexpr std::string_view prefix = "error ";
  const std::size_t start = std::min(prefix.size(), room.size());
  std::copy_n(prefix.data(), start, room.data());
  const auto end = std::to_chars(room.data() + start, room.data() + room.size(), error).ptr;
  return {room.data(), static_cast<std::size_t>(end - room.data())};
}

std::string_view describe_no_memory(std::span<char> room) {
  return describe(ERROR_NOT_ENOUGH_MEMORY, room);
}

// As the console's default handler ends a program on Ctrl-C.
void end_interrupted() { ExitProcess(static_cast<UINT>(STATUS_CONTROL_C_EXIT)); }

} // namespace tobrenzel
