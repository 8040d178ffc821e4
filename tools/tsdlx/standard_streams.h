// The tool's standard streams: descriptors 0 to 2 are made to exist before anything else is
// opened, and standard output is checked after every write and at the end, so that output that
// did not arrive is never reported as success.
#pragma once

#include <cstdio>

namespace tsdlx_cli {

// Opens the null device onto any of descriptors 0 to 2 that is closed, so that no file the
// run opens (the engine's scratch files among them) takes its place. A closed standard output
// or error is replaced by the null device opened for reading only: writing to it still fails,
// as writing to the closed descriptor would have. Does nothing on Windows.
void open_standard_descriptors();

// Called right after a write to `out` failed, while errno still tells why: for standard
// output the reason is kept for the message at the end.
void note_write_failure(std::FILE* out);

// True once a write to standard output has failed; the first failure's error is kept for the
// message.
bool standard_output_failed();

// Flushes standard output at the end of a command. When any write or the flush failed it
// says so once on standard error (nothing for a closed pipe, as other Unix tools do) and
// answers the failure status; otherwise it answers `status`.
int finish_standard_output(int status);

}  // namespace tsdlx_cli
