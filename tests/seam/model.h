// What the conversation must do over scripted streams, written from its
// rules and not from its code: the transcript for an input (from
// tests/transcript.h), and a check of a whole run over a script, which the
// table tests, the exhaustive table and the fuzzer use.
#pragma once

#include "../transcript.h"
#include "scripted_streams.h"

#include <string>
#include <string_view>

namespace tobrenzel_seam {

using tobrenzel_model::cannot_read;
using tobrenzel_model::cannot_write;
using tobrenzel_model::diagnostic;
using tobrenzel_model::farewell;
using tobrenzel_model::greeting;
using tobrenzel_model::opening;
using tobrenzel_model::prompt;
using tobrenzel_model::reply;
using tobrenzel_model::reply_prefix;
using tobrenzel_model::same_file;
using tobrenzel_model::stop_command;
using tobrenzel_model::transcript;

// The diagnostic line for a failure, with the scripted platform's words for
// its error.
std::string diagnostic(std::string_view what, int error);

// Checks a run of the conversation over script against the rules; empty
// when it keeps them, else what it broke. Which writes fail is in the
// script, but which write the conversation makes when is its own affair,
// within the rules: every pending byte is out before each read that may
// wait, one for which the platform does not say that input is ready, so
// that the output before it is the transcript so far; the conversation asks
// at most once before each read; no more than a block is held back before
// any read; after the first failed
// write nothing more is written, so that the output is a clean beginning of
// the transcript; once nobody reads the output, nothing more is read; no
// packet of up to 64 KiB is cut by a read with less room; no write is
// given more than 64 KiB; and the exit status and the diagnostics tell of
// every failure, in the order in which they happened.
std::string check(const Script& script, const Outcome& run);

} // namespace tobrenzel_seam
