#include "qemu_args.h"

namespace fv {

std::vector<std::string> QemuArgs(const SessionKind &row, const GuestBuild &guest, const std::string &dir)
{
	// The arm64 guest is qemu's virt machine, with virtio's keyboard and
	// mouse, on a Cortex-A57 (ARMv8.0, all Debian's arm64 needs): qemu's
	// "max" adds pointer authentication, which TCG is slow to emulate.
	const bool arm64 = guest.arch == "arm64";
	std::vector<std::string> argv;
	if (arm64)
		argv = {"qemu-system-aarch64", "-M", "virt", "-cpu", "cortex-a57", "-device", "virtio-keyboard-pci",
		        "-device", "virtio-mouse-pci"};
	else
		argv = {"qemu-system-x86_64"};
	const std::string without = row.without ? row.without : "";
	argv.insert(argv.end(),
	            {"-accel", guest.accel == "kvm" ? "kvm" : "tcg,thread=multi", "-m", "1024",
	            "-nodefaults", "-no-user-config", "-display", "none", "-no-reboot",
	            "-kernel", guest.dir + "/vmlinuz", "-initrd", guest.dir + "/initrd.img",
	            "-append", std::string("console=") + (arm64 ? "ttyAMA0" : "ttyS0") + " quiet panic=-1" +
	                           (without.empty() ? "" : " fv.without=" + without),
	            "-serial", "file:" + dir + "/serial",
	            "-qmp", "unix:" + dir + "/qmp,server=on,wait=off",
	            // remap: the root's mounts (/proc, /sys...) keep inode numbers
	            // apart, or the guest takes /proc and /sys for one directory.
	            "-virtfs", "local,path=/,mount_tag=root,security_model=none,readonly=on,multidevs=remap",
	            "-device", "virtio-serial-pci"});
	if (row.device == ConsoleDevice::kVirtioGpu)
		argv.insert(argv.end(), {"-device", "virtio-gpu-pci"});
	else if (row.device == ConsoleDevice::kBochs)
		argv.insert(argv.end(), {"-device", "bochs-display"});
	for (const char *port : {"ctl", "ask"})
		argv.insert(argv.end(),
		            {"-chardev", std::string("socket,id=") + port + ",path=" + dir + "/" + port + ",server=on,wait=off",
		             "-device", std::string("virtserialport,chardev=") + port + ",name=" + port});
	for (const char *port : {"out", "err"})
		argv.insert(argv.end(), {"-chardev", std::string("file,id=") + port + ",path=" + dir + "/" + port,
		                         "-device", std::string("virtserialport,chardev=") + port + ",name=" + port});
	return argv;
}

} // namespace fv
