// What a failed case keeps for whoever reads its log, as weston's tests keep
// their screenshots: the screen as a PNG, the image the failed check read,
// the servers' logs and the program's output, in a directory of the case's
// own beside CTest's log.
#pragma once

#include <string>

#include "image.h"
#include "process.h"
#include "session.h"

namespace fv {

// The case's directory: under $FV_EVIDENCE_DIR when set, else under
// Testing/Evidence of the build tree the test runs in (the working
// directory's nearest parent with a CMakeCache.txt), named after the case
// with its slashes made underscores.
std::string EvidenceDir(const std::string &case_name);
// Makes dir afresh and writes into it what there is of: screen.png (the
// session's Screen) and fill.png (its fill-colour pixels white, the others
// black), checked.png (checked, when not null and not empty), the
// *.log files of the session's LogDir, the program's stdout.txt and
// stderr.txt. Returns a line for the log: where, and what was kept or why
// not.
std::string KeepEvidence(const std::string &dir, Session *session, const Image *checked, const Child *program);

} // namespace fv
