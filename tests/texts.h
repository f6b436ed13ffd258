/* The texts that the program writes, as every suite expects them: the C++
 * suites through the model of tests/transcript.h, and the Windows helpers,
 * which are C, directly. Macros, so that C can join them with other
 * literals. */
#ifndef TOBRENZEL_TESTS_TEXTS_H
#define TOBRENZEL_TESTS_TEXTS_H

#define TOBRENZEL_GREETING "You are now talking to Tobrenzel!"
#define TOBRENZEL_PROMPT "Send a message: "
#define TOBRENZEL_REPLY_PREFIX "Tobrenzel: "
#define TOBRENZEL_FAREWELL "You have stopped talking to Tobrenzel."
#define TOBRENZEL_STOP_COMMAND "!stop"

/* The line break that ends the greeting and each reply: a line feed on
 * POSIX systems, a carriage return and a line feed on Windows. */
#define TOBRENZEL_POSIX_LINE_BREAK "\n"
#define TOBRENZEL_WINDOWS_LINE_BREAK "\r\n"

/* A diagnostic: the program's name, what could not be done and why, each
 * after a separator. */
#define TOBRENZEL_PROGRAM_NAME "tobrenzel"
#define TOBRENZEL_SEPARATOR ": "
#define TOBRENZEL_CANNOT_READ "cannot read standard input"
#define TOBRENZEL_CANNOT_WRITE "cannot write standard output"
#define TOBRENZEL_SAME_FILE "input file is output file"

#endif
