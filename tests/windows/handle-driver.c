/* Runs PROGRAM with standard handles that a Windows parent makes itself,
 * and passes its conversation through: what the driver reads on its own
 * standard input goes to the program, the program's output comes back on
 * the driver's standard output, its standard error is the driver's, and the
 * driver exits with its exit status. So a test compares the same transcript
 * as for any other run.
 *
 * Usage: handle-driver [OPTION...] PROGRAM
 *   --in KIND     the program's standard input: anon (CreatePipe, the
 *                 default), named (a byte-mode named pipe), nowait (the same
 *                 in PIPE_NOWAIT mode), message (a message-mode named pipe,
 *                 read in message mode), socket (a TCP connection on
 *                 the loopback, which the driver ends by shutting down its
 *                 side), file or nul
 *   --out KIND    its standard output: anon, named, nowait, file, nul,
 *                 gone (a CreatePipe pipe whose read end is closed), same
 *                 (the input file, opened again for appending; nothing of
 *                 it is shown) or udp (a connected UDP socket on the
 *                 loopback, whose datagrams are shown)
 *   --in-path PATH, --out-path PATH  the program's standard input, or
 *                 output, the file or device at PATH, opened by CreateFile
 *   --rest        with --in file: after the program, read on from the
 *                 handle it had, whose file position it shares, and show
 *                 what is left after its output
 *   --fail-queries N  make the program's GetFileInformationByHandleEx fail
 *                 with ERROR_INVALID_PARAMETER, as FileIdInfo does on
 *                 Windows 7; with 2, its GetFileInformationByHandle too
 *   --fail-call NAME  make the program's NAME, a function of kernel32.dll,
 *                 fail so too (up to four of them)
 *   --piece SIZES send the input in pieces (on a message-mode pipe, one
 *                 message each) of these sizes: a comma-separated list of N
 *                 or COUNTxN, the last size repeated for the rest
 *   --pause MS    wait before each piece after the first, and before the
 *                 end of the input
 *   --empty       write nothing (a zero-length WriteFile, on a message-mode
 *                 pipe an empty message) before each piece and before the
 *                 end of the input
 *   --prompt      send each piece only once the output so far ends with the
 *                 prompt, as a person or a script that waits for it does
 *   --hold        keep the input open until the program ends
 *   --late MS     start reading the output this long after the start
 * The program's end of a named pipe is the server's, made by
 * CreateNamedPipe with 4 KiB buffers, as a parent that owns the pipe makes
 * it. A program still running after 20 s is ended, and the driver then
 * exits with 124; its own failures exit with 125. */
#include <winsock2.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>
#include <windows.h>

#include "../texts.h"

enum { pipe_buffer = 4096, patience_ms = 20000 };

static void fail(const char* what) {
  fprintf(stderr, "handle-driver: %s: error %lu\n", what, GetLastError());
  exit(125);
}

static SECURITY_ATTRIBUTES inherited = {sizeof inherited, NULL, TRUE};

static HANDLE temporary_file(wchar_t* path) {
  wchar_t folder[MAX_PATH];
  if (GetTempPathW(MAX_PATH, folder) == 0 || GetTempFileNameW(folder, L"drv", 0, path) == 0)
    fail("cannot name a temporary file");
  HANDLE file = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            NULL, CREATE_ALWAYS, 0, NULL);
  if (file == INVALID_HANDLE_VALUE)
    fail("cannot create a temporary file");
  return file;
}

/* Makes a pipe between the program and the driver: *program_end for the
 * program (inheritable), *driver_end for the driver. */
static void make_pipe(const char* kind, BOOL program_reads, HANDLE* program_end,
                      HANDLE* driver_end) {
  if (strcmp(kind, "anon") == 0 || strcmp(kind, "gone") == 0) {
    HANDLE read_end, write_end;
    if (!CreatePipe(&read_end, &write_end, NULL, 0))
      fail("CreatePipe");
    *program_end = program_reads ? read_end : write_end;
    *driver_end = program_reads ? write_end : read_end;
  } else {
    static int made = 0;
    wchar_t name[128];
    swprintf(name, 128, L"\\\\.\\pipe\\handle-driver-%lu-%d", GetCurrentProcessId(), made++);
    const DWORD wait = strcmp(kind, "nowait") == 0 ? PIPE_NOWAIT : PIPE_WAIT;
    const DWORD type = strcmp(kind, "message") == 0 ? PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE
                                                    : PIPE_TYPE_BYTE | PIPE_READMODE_BYTE;
    *program_end =
        CreateNamedPipeW(name, program_reads ? PIPE_ACCESS_INBOUND : PIPE_ACCESS_OUTBOUND,
                         type | wait, 1, pipe_buffer, pipe_buffer, 0, NULL);
    if (*program_end == INVALID_HANDLE_VALUE)
      fail("CreateNamedPipe");
    *driver_end = CreateFileW(name, program_reads ? GENERIC_WRITE : GENERIC_READ, 0, NULL,
                              OPEN_EXISTING, 0, NULL);
    if (*driver_end == INVALID_HANDLE_VALUE)
      fail("cannot connect to the named pipe");
  }
  if (!SetHandleInformation(*program_end, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT))
    fail("SetHandleInformation");
}

/* Makes a TCP connection on the loopback: *program_end, an inheritable
 * socket without overlapped I/O, so that the program's ReadFile on it is an
 * ordinary one, and *driver_end. */
static void make_socket(HANDLE* program_end, SOCKET* driver_end) {
  WSADATA data;
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0)
    fail("WSAStartup");
  const SOCKET listener = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, NULL, 0, 0);
  struct sockaddr_in address = {0};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int length = sizeof address;
  if (listener == INVALID_SOCKET || bind(listener, (struct sockaddr*)&address, length) != 0 ||
      getsockname(listener, (struct sockaddr*)&address, &length) != 0 || listen(listener, 1) != 0)
    fail("cannot listen on the loopback");
  *driver_end = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, NULL, 0, 0);
  if (*driver_end == INVALID_SOCKET ||
      connect(*driver_end, (struct sockaddr*)&address, sizeof address) != 0)
    fail("cannot connect on the loopback");
  const SOCKET accepted = accept(listener, NULL, NULL);
  if (accepted == INVALID_SOCKET)
    fail("accept");
  closesocket(listener);
  *program_end = (HANDLE)accepted;
  if (!SetHandleInformation(*program_end, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT))
    fail("SetHandleInformation");
}

/* Makes a UDP socket on the loopback connected to *driver_end, which is
 * bound: *program_end, inheritable and without overlapped I/O. */
static void make_datagram_socket(HANDLE* program_end, SOCKET* driver_end) {
  WSADATA data;
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0)
    fail("WSAStartup");
  *driver_end = WSASocketW(AF_INET, SOCK_DGRAM, IPPROTO_UDP, NULL, 0, 0);
  const SOCKET program = WSASocketW(AF_INET, SOCK_DGRAM, IPPROTO_UDP, NULL, 0, 0);
  struct sockaddr_in address = {0};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int length = sizeof address;
  /* Room for all that the tests send, as the datagrams are read only once
   * the program has ended. */
  const int room = 1 << 20;
  if (*driver_end == INVALID_SOCKET || program == INVALID_SOCKET ||
      setsockopt(*driver_end, SOL_SOCKET, SO_RCVBUF, (const char*)&room, sizeof room) != 0 ||
      bind(*driver_end, (struct sockaddr*)&address, length) != 0 ||
      getsockname(*driver_end, (struct sockaddr*)&address, &length) != 0 ||
      connect(program, (struct sockaddr*)&address, sizeof address) != 0)
    fail("cannot make a UDP socket on the loopback");
  *program_end = (HANDLE)program;
  if (!SetHandleInformation(*program_end, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT))
    fail("SetHandleInformation");
}

/* The datagrams waiting on a socket, joined. */
static char* read_datagrams(SOCKET from, size_t* size) {
  enum { most = 1 << 16 };
  size_t capacity = 1 << 20;
  char* data = malloc(capacity);
  u_long nonblocking = 1;
  if (data == NULL || ioctlsocket(from, FIONBIO, &nonblocking) != 0)
    fail("cannot read the datagrams");
  *size = 0;
  for (;;) {
    if (capacity - *size < most && (data = realloc(data, capacity *= 2)) == NULL)
      fail("out of memory");
    const int got = recv(from, data + *size, most, 0);
    if (got <= 0)
      return data;
    *size += (size_t)got;
  }
}

/* Replaces a function of the system in the program, which the debugger
 * holds once its DLLs are loaded, with one that fails with
 * ERROR_INVALID_PARAMETER: the system's DLLs are at the same address in
 * both processes, as the rows that make both queries fail show. */
static void make_fail(HANDLE process, const char* name) {
  /* mov dword ptr gs:[0x68], 87 (the thread's last error); xor eax, eax;
   * ret */
  static const unsigned char failing[] = {0x65, 0xc7, 0x04, 0x25, 0x68, 0x00, 0x00, 0x00,
                                          0x57, 0x00, 0x00, 0x00, 0x31, 0xc0, 0xc3};
  void* at = (void*)GetProcAddress(GetModuleHandleW(L"kernel32.dll"), name);
  DWORD protection = 0;
  SIZE_T written = 0;
  if (at == NULL ||
      !VirtualProtectEx(process, at, sizeof failing, PAGE_EXECUTE_READWRITE, &protection) ||
      !WriteProcessMemory(process, at, failing, sizeof failing, &written) ||
      written != sizeof failing || !FlushInstructionCache(process, at, sizeof failing))
    fail("cannot replace a function in the program");
}

/* Functions of the system that --fail-call makes fail. */
static const char* failing_calls[4];
static int failing_call_count = 0;

/* Runs the program, started under the debugger, to the breakpoint that the
 * system gives once its DLLs are loaded, makes its queries fail there, and
 * lets it go. */
static void fail_queries(const PROCESS_INFORMATION* process, int queries) {
  for (;;) {
    DEBUG_EVENT event;
    if (!WaitForDebugEvent(&event, INFINITE))
      fail("WaitForDebugEvent");
    if (event.dwDebugEventCode == LOAD_DLL_DEBUG_EVENT && event.u.LoadDll.hFile != NULL)
      CloseHandle(event.u.LoadDll.hFile);
    if (event.dwDebugEventCode == CREATE_PROCESS_DEBUG_EVENT &&
        event.u.CreateProcessInfo.hFile != NULL)
      CloseHandle(event.u.CreateProcessInfo.hFile);
    const BOOL first_breakpoint =
        event.dwDebugEventCode == EXCEPTION_DEBUG_EVENT &&
        event.u.Exception.ExceptionRecord.ExceptionCode == EXCEPTION_BREAKPOINT;
    if (first_breakpoint) {
      if (queries > 0)
        make_fail(process->hProcess, "GetFileInformationByHandleEx");
      if (queries > 1)
        make_fail(process->hProcess, "GetFileInformationByHandle");
      for (int call = 0; call < failing_call_count; ++call)
        make_fail(process->hProcess, failing_calls[call]);
    }
    if (!ContinueDebugEvent(event.dwProcessId, event.dwThreadId, DBG_CONTINUE))
      fail("ContinueDebugEvent");
    if (first_breakpoint)
      break;
  }
  DebugSetProcessKillOnExit(FALSE);
  if (!DebugActiveProcessStop(process->dwProcessId))
    fail("DebugActiveProcessStop");
}

static HANDLE open_nul(DWORD access) {
  HANDLE nul = CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                           OPEN_EXISTING, 0, NULL);
  if (nul == INVALID_HANDLE_VALUE)
    fail("cannot open NUL");
  return nul;
}

static HANDLE open_path(const wchar_t* path, DWORD access) {
  HANDLE file = CreateFileW(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                            OPEN_EXISTING, 0, NULL);
  if (file == INVALID_HANDLE_VALUE)
    fail("cannot open the path given");
  return file;
}

static void write_all(HANDLE handle, const char* data, size_t size) {
  while (size > 0) {
    DWORD put = 0;
    if (!WriteFile(handle, data, (DWORD)size, &put, NULL) || put == 0)
      return;
    data += put;
    size -= put;
  }
}

enum { most_sizes = 16 };

/* What the feeder sends to the program, and how. */
static struct {
  char* input;
  size_t size;
  size_t sizes[most_sizes]; /* of the pieces, each counts[i] times */
  size_t counts[most_sizes];
  int kinds; /* of sizes; none: the input is one piece */
  DWORD pause;
  BOOL hold;
  BOOL empty; /* write nothing before each piece and the end */
  HANDLE prompted; /* set when the output ends with the prompt, with --prompt */
  HANDLE to_program;
  SOCKET socket; /* instead of to_program */
  HANDLE process;
} feed;

/* Reads a list of piece sizes: "N" or "COUNTxN", separated by commas. */
static void parse_sizes(const wchar_t* list) {
  for (feed.kinds = 0; *list != 0 && feed.kinds < most_sizes; ++feed.kinds) {
    wchar_t* end;
    size_t count = 1, size = wcstoul(list, &end, 10);
    if (*end == L'x') {
      count = size;
      size = wcstoul(end + 1, &end, 10);
    }
    if (end == list || (*end != 0 && *end != L',') || count == 0) {
      fprintf(stderr, "handle-driver: bad piece sizes\n");
      exit(125);
    }
    feed.sizes[feed.kinds] = size;
    feed.counts[feed.kinds] = count;
    list = *end == 0 ? end : end + 1;
  }
}

/* The size of the piece with this number, with left bytes still to send:
 * the last listed size repeats, and 0, or no list, is all that is left. */
static size_t piece_size(size_t number, size_t left) {
  size_t size = left;
  for (int i = 0; i < feed.kinds; ++i) {
    size = feed.sizes[i];
    if (number < feed.counts[i])
      break;
    number -= feed.counts[i];
  }
  return size == 0 || size > left ? left : size;
}

/* Sends a piece of the input; how much went, or -1. */
static int send_piece(const char* data, size_t size) {
  if (feed.socket != INVALID_SOCKET)
    return send(feed.socket, data, (int)size, 0);
  DWORD put = 0;
  return WriteFile(feed.to_program, data, (DWORD)size, &put, NULL) ? (int)put : -1;
}

static DWORD WINAPI feeder(void* unused) {
  (void)unused;
  for (size_t at = 0, number = 0; at < feed.size; ++number) {
    const size_t piece = piece_size(number, feed.size - at);
    if (at > 0)
      Sleep(feed.pause);
    if (feed.prompted != NULL)
      WaitForSingleObject(feed.prompted, INFINITE);
    if (feed.empty)
      send_piece("", 0);
    const int put = send_piece(feed.input + at, piece);
    if (put < 0)
      break;
    at += (size_t)put;
  }
  if (feed.empty)
    send_piece("", 0);
  WaitForSingleObject(feed.process, feed.pause);
  if (feed.hold)
    WaitForSingleObject(feed.process, INFINITE);
  if (feed.socket != INVALID_SOCKET) {
    shutdown(feed.socket, SD_SEND);
    closesocket(feed.socket);
  } else {
    CloseHandle(feed.to_program);
  }
  return 0;
}

/* Ends a program that runs too long, which ends its pipes too. */
static volatile LONG still_running = 0;

static DWORD WINAPI watchdog(void* unused) {
  (void)unused;
  const DWORD waited = WaitForSingleObject(feed.process, patience_ms);
  if (waited != WAIT_OBJECT_0) {
    InterlockedExchange(&still_running, 1);
    TerminateProcess(feed.process, 124);
    WaitForSingleObject(feed.process, INFINITE);
    fprintf(stderr, "handle-driver: still running\n");
  }
  return 0;
}

static const char prompt[] = TOBRENZEL_PROMPT;

static char* read_all(HANDLE handle, size_t* size, BOOL watch_prompt) {
  size_t capacity = 1 << 16;
  char* data = malloc(capacity);
  *size = 0;
  for (;;) {
    if (capacity - *size < (1 << 16) && (data = realloc(data, capacity *= 2)) == NULL)
      fail("out of memory");
    DWORD got = 0;
    if (!ReadFile(handle, data + *size, (DWORD)(capacity - *size), &got, NULL) || got == 0)
      return data;
    *size += got;
    if (watch_prompt && feed.prompted != NULL && *size >= sizeof prompt - 1 &&
        memcmp(data + *size - (sizeof prompt - 1), prompt, sizeof prompt - 1) == 0)
      SetEvent(feed.prompted);
  }
}

int wmain(int argc, wchar_t** argv) {
  const char* in_kind = "anon";
  const char* out_kind = "anon";
  static char kinds[2][16];
  DWORD late = 0;
  int queries_failing = 0;
  BOOL rest = FALSE;
  static char call_names[4][64];
  const wchar_t* in_path_given = NULL;
  const wchar_t* out_path_given = NULL;
  int i = 1;
  for (; i + 1 < argc && wcsncmp(argv[i], L"--", 2) == 0; ++i) {
    const wchar_t* option = argv[i];
    if (wcscmp(option, L"--hold") == 0 || wcscmp(option, L"--empty") == 0) {
      *(option[2] == L'h' ? &feed.hold : &feed.empty) = TRUE;
      continue;
    }
    if (wcscmp(option, L"--rest") == 0) {
      rest = TRUE;
      continue;
    }
    if (wcscmp(option, L"--prompt") == 0) {
      if ((feed.prompted = CreateEventW(NULL, FALSE, FALSE, NULL)) == NULL)
        fail("CreateEvent");
      continue;
    }
    const wchar_t* value = argv[++i];
    if (wcscmp(option, L"--in") == 0 || wcscmp(option, L"--out") == 0) {
      char* kind = kinds[option[2] == L'i' ? 0 : 1];
      snprintf(kind, sizeof kinds[0], "%ls", value);
      *(option[2] == L'i' ? &in_kind : &out_kind) = kind;
    } else if (wcscmp(option, L"--piece") == 0) {
      parse_sizes(value);
    } else if (wcscmp(option, L"--pause") == 0) {
      feed.pause = (DWORD)_wtoi(value);
    } else if (wcscmp(option, L"--late") == 0) {
      late = (DWORD)_wtoi(value);
    } else if (wcscmp(option, L"--fail-queries") == 0) {
      queries_failing = _wtoi(value);
    } else if (wcscmp(option, L"--fail-call") == 0 && failing_call_count < 4) {
      snprintf(call_names[failing_call_count], sizeof call_names[0], "%ls", value);
      failing_calls[failing_call_count] = call_names[failing_call_count];
      ++failing_call_count;
    } else if (wcscmp(option, L"--in-path") == 0 || wcscmp(option, L"--out-path") == 0) {
      *(option[2] == L'i' ? &in_path_given : &out_path_given) = value;
      *(option[2] == L'i' ? &in_kind : &out_kind) = "path";
    } else {
      fprintf(stderr, "handle-driver: unknown option %ls\n", option);
      return 125;
    }
  }
  if (i + 1 != argc) {
    fprintf(stderr, "usage: handle-driver [OPTION...] PROGRAM\n");
    return 125;
  }
  feed.input = read_all(GetStdHandle(STD_INPUT_HANDLE), &feed.size, FALSE);

  HANDLE program_in, program_out, from_program = NULL;
  SOCKET datagrams = INVALID_SOCKET;
  wchar_t in_path[MAX_PATH], out_path[MAX_PATH];
  in_path[0] = out_path[0] = 0;
  feed.to_program = NULL;
  feed.socket = INVALID_SOCKET;
  if (strcmp(in_kind, "file") == 0) {
    HANDLE file = temporary_file(in_path);
    write_all(file, feed.input, feed.size);
    CloseHandle(file);
    program_in = CreateFileW(in_path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                             OPEN_EXISTING, 0, NULL);
    if (program_in == INVALID_HANDLE_VALUE)
      fail("cannot open the input file");
  } else if (strcmp(in_kind, "path") == 0) {
    program_in = open_path(in_path_given, GENERIC_READ);
  } else if (strcmp(in_kind, "nul") == 0) {
    program_in = open_nul(GENERIC_READ);
  } else if (strcmp(in_kind, "socket") == 0) {
    make_socket(&program_in, &feed.socket);
  } else {
    make_pipe(in_kind, TRUE, &program_in, &feed.to_program);
  }
  if (strcmp(out_kind, "file") == 0) {
    from_program = temporary_file(out_path);
    program_out = CreateFileW(out_path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              &inherited, CREATE_ALWAYS, 0, NULL);
    if (program_out == INVALID_HANDLE_VALUE)
      fail("cannot open the output file");
  } else if (strcmp(out_kind, "same") == 0) {
    program_out = CreateFileW(in_path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              &inherited, OPEN_EXISTING, 0, NULL);
    if (program_out == INVALID_HANDLE_VALUE)
      fail("cannot open the input file for appending");
  } else if (strcmp(out_kind, "path") == 0) {
    program_out = open_path(out_path_given, GENERIC_WRITE);
  } else if (strcmp(out_kind, "nul") == 0) {
    program_out = open_nul(GENERIC_WRITE);
  } else if (strcmp(out_kind, "udp") == 0) {
    make_datagram_socket(&program_out, &datagrams);
  } else {
    make_pipe(out_kind, FALSE, &program_out, &from_program);
    if (strcmp(out_kind, "gone") == 0) {
      CloseHandle(from_program);
      from_program = NULL;
    }
  }

  STARTUPINFOW startup = {sizeof startup};
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = program_in;
  startup.hStdOutput = program_out;
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process;
  if (!CreateProcessW(argv[i], NULL, NULL, NULL, TRUE,
                      queries_failing > 0 || failing_call_count > 0 ? DEBUG_ONLY_THIS_PROCESS : 0,
                      NULL, NULL, &startup, &process))
    fail("cannot start the program");
  if (queries_failing > 0 || failing_call_count > 0)
    fail_queries(&process, queries_failing);
  CloseHandle(process.hThread);
  if (!rest)
    CloseHandle(program_in);
  CloseHandle(program_out);
  feed.process = process.hProcess;
  HANDLE feeding = NULL;
  if ((feed.to_program != NULL || feed.socket != INVALID_SOCKET) &&
      (feeding = CreateThread(NULL, 0, feeder, NULL, 0, NULL)) == NULL)
    fail("CreateThread");

  HANDLE watching = CreateThread(NULL, 0, watchdog, NULL, 0, NULL);
  if (watching == NULL)
    fail("CreateThread");
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  size_t size = 0;
  char* output = NULL;
  if (from_program != NULL && strcmp(out_kind, "file") != 0) {
    Sleep(late);
    output = read_all(from_program, &size, TRUE);
  }
  WaitForSingleObject(watching, INFINITE);
  if (strcmp(out_kind, "file") == 0) {
    SetFilePointer(from_program, 0, NULL, FILE_BEGIN);
    output = read_all(from_program, &size, FALSE);
  }
  if (datagrams != INVALID_SOCKET)
    output = read_datagrams(datagrams, &size);
  write_all(out, output, size);
  if (rest) {
    size_t left = 0;
    char* unread = read_all(program_in, &left, FALSE);
    write_all(out, unread, left);
    CloseHandle(program_in);
  }
  if (feeding != NULL)
    WaitForSingleObject(feeding, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  const int status = still_running ? 124 : (int)code;
  if (in_path[0] != 0)
    DeleteFileW(in_path);
  if (out_path[0] != 0) {
    CloseHandle(from_program);
    DeleteFileW(out_path);
  }
  return status;
}
