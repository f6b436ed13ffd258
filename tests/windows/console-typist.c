/* Sets this process's console to the code page CODEPAGE (0 leaves it as it
 * is), types lines into the console as a person would, each followed by
 * Enter, then runs PROGRAM with that console as its input and its output
 * going to the file OUTPUT. Prints the program's exit status and the
 * console's code pages after it. The keys go in as UTF-16 units, so a
 * character outside the Basic Multilingual Plane arrives as a surrogate
 * pair, which a terminal cannot type into Wine's console.
 * In a LINE, \z types Ctrl-Z, and \N*c types the character c N times.
 * --input FILE: the program reads FILE instead, and nothing is typed.
 * --screen: the program writes to the console, and once it has ended
 * OUTPUT gets the text of the console's screen buffer as UTF-8, read back
 * with ReadConsoleOutputCharacterW: what the console holds, whatever the
 * terminal shows.
 * Usage: console-typist [--input FILE] [--screen] CODEPAGE PROGRAM OUTPUT LINE... */
#include <stdio.h>
#include <stdlib.h>
#include <wchar.h>
#include <wctype.h>
#include <windows.h>

static void type(HANDLE console, wchar_t unit) {
  INPUT_RECORD keys[2] = {0};
  for (int i = 0; i < 2; ++i) {
    keys[i].EventType = KEY_EVENT;
    keys[i].Event.KeyEvent.bKeyDown = i == 0;
    keys[i].Event.KeyEvent.wRepeatCount = 1;
    keys[i].Event.KeyEvent.wVirtualKeyCode = unit == L'\r' ? VK_RETURN : 0;
    keys[i].Event.KeyEvent.uChar.UnicodeChar = unit;
  }
  DWORD written;
  WriteConsoleInputW(console, keys, 2, &written);
}

/* Types one line as written, with its escapes. */
static void type_line(HANDLE console, const wchar_t* line) {
  for (const wchar_t* unit = line; *unit != 0; ++unit) {
    if (unit[0] == L'\\' && unit[1] == L'z') {
      type(console, 0x1A);
      ++unit;
      continue;
    }
    if (unit[0] == L'\\' && iswdigit(unit[1])) {
      wchar_t* star;
      const long count = wcstol(unit + 1, &star, 10);
      if (*star == L'*' && star[1] != 0) {
        const int units = IS_HIGH_SURROGATE(star[1]) && star[2] != 0 ? 2 : 1;
        for (long i = 0; i < count; ++i)
          for (int j = 1; j <= units; ++j)
            type(console, star[j]);
        unit = star + units;
        continue;
      }
    }
    type(console, *unit);
  }
  type(console, L'\r');
}

/* Writes the console's screen buffer to path as UTF-8 lines. */
static int save_screen(HANDLE screen, const wchar_t* path) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(screen, &info))
    return 0;
  FILE* file = _wfopen(path, L"wb");
  if (file == NULL)
    return 0;
  const int width = info.dwSize.X;
  wchar_t* row = malloc(sizeof(wchar_t) * (size_t)width);
  char* text = malloc(4 * (size_t)width + 1);
  for (SHORT y = 0; y <= info.dwCursorPosition.Y; ++y) {
    const COORD at = {0, y};
    DWORD got = 0;
    if (!ReadConsoleOutputCharacterW(screen, row, (DWORD)width, at, &got))
      got = 0;
    while (got > 0 && row[got - 1] == L' ')
      --got;
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, row, (int)got, text, 4 * width, NULL, NULL);
    fwrite(text, 1, (size_t)bytes, file);
    fputc('\n', file);
  }
  free(row);
  free(text);
  return fclose(file) == 0;
}

int wmain(int argc, wchar_t** argv) {
  const wchar_t* input_path = NULL;
  int on_screen = 0;
  int first = 1;
  for (; first < argc && wcsncmp(argv[first], L"--", 2) == 0; ++first) {
    if (wcscmp(argv[first], L"--input") == 0 && first + 1 < argc)
      input_path = argv[++first];
    else if (wcscmp(argv[first], L"--screen") == 0)
      on_screen = 1;
    else
      break;
  }
  argv += first - 1;
  argc -= first - 1;
  if (argc < 4) {
    fprintf(stderr,
            "usage: console-typist [--input FILE] [--screen] CODEPAGE PROGRAM OUTPUT LINE...\n");
    return 2;
  }
  const UINT code_page = (UINT)_wtoi(argv[1]);
  if (code_page != 0 && (!SetConsoleCP(code_page) || !SetConsoleOutputCP(code_page))) {
    fprintf(stderr, "console-typist: cannot set code page %u: error %lu\n", code_page,
            GetLastError());
    return 2;
  }
  HANDLE console = GetStdHandle(STD_INPUT_HANDLE);
  for (int i = 4; i < argc; ++i)
    type_line(console, argv[i]);
  SECURITY_ATTRIBUTES inherited = {sizeof inherited, NULL, TRUE};
  HANDLE input = console;
  if (input_path != NULL &&
      (input = CreateFileW(input_path, GENERIC_READ, FILE_SHARE_READ, &inherited, OPEN_EXISTING, 0,
                           NULL)) == INVALID_HANDLE_VALUE) {
    fprintf(stderr, "console-typist: cannot open the input file: error %lu\n", GetLastError());
    return 2;
  }
  /* The screen buffer, made tall enough to hold every line the program
   * writes. */
  HANDLE output =
      on_screen
          ? CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                        FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited, OPEN_EXISTING, 0, NULL)
          : CreateFileW(argv[3], GENERIC_WRITE, 0, &inherited, CREATE_ALWAYS, 0, NULL);
  if (output == INVALID_HANDLE_VALUE) {
    fprintf(stderr, "console-typist: cannot open the output: error %lu\n", GetLastError());
    return 2;
  }
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (on_screen && GetConsoleScreenBufferInfo(output, &info)) {
    const COORD tall = {info.dwSize.X, 1000};
    SetConsoleScreenBufferSize(output, tall);
  }
  STARTUPINFOW startup = {sizeof startup};
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input;
  startup.hStdOutput = output;
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process;
  if (!CreateProcessW(argv[2], NULL, NULL, NULL, TRUE, 0, NULL, NULL, &startup, &process)) {
    fprintf(stderr, "console-typist: cannot start the program: error %lu\n", GetLastError());
    return 2;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 0;
  GetExitCodeProcess(process.hProcess, &status);
  if (on_screen && !save_screen(output, argv[3])) {
    fprintf(stderr, "console-typist: cannot save the screen: error %lu\n", GetLastError());
    return 2;
  }
  printf("exit %lu, code pages %u and %u\n", status, GetConsoleCP(), GetConsoleOutputCP());
  return 0;
}
