// The qemu command line of a console session's guest (console_session.cpp),
// a function of the session's row and of what console/guest.sh built alone.
#pragma once

#include <string>
#include <vector>

#include "session.h"

namespace fv {

// The guest console/guest.sh built.
struct GuestBuild {
	// Its processor, as Debian names it: the row's guest, else the
	// harness's own (amd64, arm64).
	std::string arch;
	// Where vmlinuz and initrd.img are, and the accelerator guest.sh found
	// (its file accel): kvm where the guest boots under KVM, else tcg.
	std::string dir, accel;
};

// qemu's argv, the guest's machine, display device and root as the row has
// them; in dir, the sockets qmp (QMP's), ctl and ask (the agent's ports)
// and the files out and err (the program's output ports), serial (the
// kernel's console).
std::vector<std::string> QemuArgs(const SessionKind &row, const GuestBuild &guest, const std::string &dir);

} // namespace fv
