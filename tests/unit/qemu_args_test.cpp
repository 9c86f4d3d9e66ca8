// The console guest's qemu command line, for each console row of the
// session table and each guest processor: what qemu is given is what the
// guest's init and fv-console-relay expect to find.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

// After GoogleTest's headers, which X11's macros (None...) would break.
#include "qemu_args.h"

namespace fv {
namespace {

constexpr char kDir[] = "/tmp/fv-console-test", kGuest[] = "/build/console-guest";

// Named after the accelerator and the device or the processor: a case
// named after a session would be run as one (tests/session_labels.cmake).
struct Guest {
	const char *name;
	SessionName session;
	const char *arch, *accel;
	// What qemu is given for them.
	const char *program, *machine, *accel_option, *display, *console;
	// The input devices beside the machine's own.
	std::set<std::string> input;
};

const Guest kGuests[] = {
    {"KvmVirtioGpu", kConsole, "amd64", "kvm", "qemu-system-x86_64", "", "kvm", "virtio-gpu-pci", "ttyS0", {}},
    {"TcgVirtioGpu", kConsole, "amd64", "tcg", "qemu-system-x86_64", "", "tcg,thread=multi", "virtio-gpu-pci", "ttyS0",
     {}},
    {"KvmBochs", kConsoleBochs, "amd64", "kvm", "qemu-system-x86_64", "", "kvm", "bochs-display", "ttyS0", {}},
    {"TcgNoDisplay", kConsoleNoDisplay, "amd64", "tcg", "qemu-system-x86_64", "", "tcg,thread=multi", "", "ttyS0",
     {}},
    {"Arm64Guest", kConsoleArm64, "arm64", "tcg", "qemu-system-aarch64", "virt", "tcg,thread=multi",
     "virtio-gpu-pci", "ttyAMA0", {"virtio-keyboard-pci", "virtio-mouse-pci"}},
    // An arm64 harness's own guest is the same machine.
    {"Arm64HarnessOwnGuest", kConsole, "arm64", "tcg", "qemu-system-aarch64", "virt", "tcg,thread=multi",
     "virtio-gpu-pci", "ttyAMA0", {"virtio-keyboard-pci", "virtio-mouse-pci"}},
};

// The values each given after option, in their order.
std::vector<std::string> Values(const std::vector<std::string> &argv, const std::string &option)
{
	std::vector<std::string> values;
	for (size_t i = 1; i + 1 < argv.size(); ++i)
		if (argv[i] == option)
			values.push_back(argv[++i]);
	return values;
}
std::string Value(const std::vector<std::string> &argv, const std::string &option)
{
	std::vector<std::string> values = Values(argv, option);
	EXPECT_LE(values.size(), 1u) << option << " given more than once";
	return values.empty() ? "" : values[0];
}
// The key=value options of a qemu value, after its type (file,id=out,...).
std::string Field(const std::string &value, const std::string &key)
{
	std::string fields = "," + value + ",";
	size_t at = fields.find("," + key + "=");
	if (at == std::string::npos)
		return "";
	at += key.size() + 2;
	return fields.substr(at, fields.find(',', at) - at);
}

void PrintTo(const Guest &g, std::ostream *os)
{
	*os << g.name;
}

class QemuArgsFor : public testing::TestWithParam<Guest> {
protected:
	std::vector<std::string> Args() const
	{
		const Guest &g = GetParam();
		return QemuArgs(KindOf(g.session), {g.arch, kGuest, g.accel}, kDir);
	}
};

// The processor, the machine, the accelerator, the kernel's console, and
// the one display device the row names, or none.
TEST_P(QemuArgsFor, MachineAcceleratorDisplayAndConsole)
{
	const Guest &g = GetParam();
	const std::vector<std::string> argv = Args();
	ASSERT_FALSE(argv.empty());
	EXPECT_EQ(argv[0], g.program);
	EXPECT_EQ(Value(argv, "-M"), g.machine);
	EXPECT_EQ(Value(argv, "-accel"), g.accel_option);
	EXPECT_EQ(Value(argv, "-display"), "none") << "qemu's own window";
	std::set<std::string> displays, input;
	for (const std::string &device : Values(argv, "-device")) {
		if (device == "virtio-gpu-pci" || device == "bochs-display" || device.find("vga") != std::string::npos)
			displays.insert(device);
		if (device.find("keyboard") != std::string::npos || device.find("mouse") != std::string::npos)
			input.insert(device);
	}
	EXPECT_EQ(displays, *g.display ? std::set<std::string>{g.display} : std::set<std::string>{});
	EXPECT_EQ(input, g.input);
	EXPECT_NE(argv.end(), std::find(argv.begin(), argv.end(), "-nodefaults")) << "qemu's default VGA";
	const std::string append = Value(argv, "-append");
	EXPECT_NE(append.find(std::string("console=") + g.console + " "), std::string::npos) << append;
}

// The kernel and initramfs guest.sh built, the libraries the row's root goes
// without on the kernel's command line, and the release's root shared
// read-only.
TEST_P(QemuArgsFor, BootsTheBuiltGuestOnTheRootReadOnly)
{
	const SessionKind &row = KindOf(GetParam().session);
	const std::vector<std::string> argv = Args();
	EXPECT_EQ(Value(argv, "-kernel"), std::string(kGuest) + "/vmlinuz");
	EXPECT_EQ(Value(argv, "-initrd"), std::string(kGuest) + "/initrd.img");
	const std::string append = Value(argv, "-append");
	if (row.without)
		EXPECT_NE(append.find(std::string(" fv.without=") + row.without), std::string::npos) << append;
	else
		EXPECT_EQ(append.find("fv.without="), std::string::npos) << append;
	EXPECT_NE(append.find("panic=-1"), std::string::npos) << "a guest that panics must end, not hang: " << append;
	EXPECT_NE(argv.end(), std::find(argv.begin(), argv.end(), "-no-reboot"));
	const std::string virtfs = Value(argv, "-virtfs");
	EXPECT_EQ(virtfs.substr(0, virtfs.find(',')), "local") << virtfs;
	EXPECT_EQ(Field(virtfs, "path"), "/") << virtfs;
	EXPECT_EQ(Field(virtfs, "mount_tag"), "root") << "console/init mounts it by that tag: " << virtfs;
	EXPECT_EQ(Field(virtfs, "readonly"), "on") << virtfs;
	EXPECT_EQ(Field(virtfs, "multidevs"), "remap") << virtfs;
}

// The ports console/init opens by name (ctl and ask, which the host
// connects to; out and err, which the relay reads as files), each on a
// chardev of its own in the session's directory, and QMP's socket and the
// kernel's console there.
TEST_P(QemuArgsFor, PortsSocketsAndFilesInTheSessionsDirectory)
{
	const std::vector<std::string> argv = Args();
	const std::string dir = kDir;
	EXPECT_EQ(Value(argv, "-qmp"), "unix:" + dir + "/qmp,server=on,wait=off");
	EXPECT_EQ(Value(argv, "-serial"), "file:" + dir + "/serial");
	std::vector<std::string> devices = Values(argv, "-device");
	EXPECT_NE(devices.end(), std::find(devices.begin(), devices.end(), "virtio-serial-pci"));
	std::set<std::string> ports;
	for (const std::string &device : devices)
		if (device.rfind("virtserialport,", 0) == 0) {
			const std::string name = Field(device, "name"), chardev = Field(device, "chardev");
			EXPECT_TRUE(ports.insert(name).second) << "port " << name << " twice";
			std::vector<std::string> backends;
			for (const std::string &c : Values(argv, "-chardev"))
				if (Field(c, "id") == chardev)
					backends.push_back(c);
			ASSERT_EQ(backends.size(), 1u) << "port " << name << "'s chardev " << chardev;
			const std::string &backend = backends[0];
			EXPECT_EQ(Field(backend, "path"), dir + "/" + name) << backend;
			const bool asked = name == "ctl" || name == "ask";
			EXPECT_EQ(backend.substr(0, backend.find(',')), asked ? "socket" : "file") << backend;
			if (asked) {
				EXPECT_EQ(Field(backend, "server"), "on") << backend;
				EXPECT_EQ(Field(backend, "wait"), "off") << "qemu is not to wait for the host: " << backend;
			}
		}
	EXPECT_EQ(ports, (std::set<std::string>{"ctl", "ask", "out", "err"}));
}

INSTANTIATE_TEST_SUITE_P(Guests, QemuArgsFor, testing::ValuesIn(kGuests),
                         [](const testing::TestParamInfo<Guest> &info) { return std::string(info.param.name); });

} // namespace
} // namespace fv
