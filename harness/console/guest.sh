#!/bin/sh
# Builds what the console session boots: this release's own kernel, unpacked
# from its package (downloaded, never installed), and a small initramfs of
# busybox, the modules the guest's devices need and init, the guest's agent;
# then says which accelerator runs it: kvm where the guest boots under KVM,
# else tcg. Some hosts' /dev/kvm opens but leaves a stock kernel in its
# decompressor.
#   guest.sh DIR QEMU [ARCH]    writes DIR/vmlinuz, DIR/initrd.img and DIR/accel
# ARCH, a Debian architecture (this machine's by default), is the guest's:
# another one's kernel and busybox are its packages', always run under TCG.
set -e
dir=$1
qemu=$2
here=$(cd "$(dirname "$0")" && pwd)
arch=${3:-$(dpkg --print-architecture)}
work=$dir/work
rm -rf "$work"
mkdir -p "$work/deb" "$work/root/bin" "$work/root/lib/modules"

# The flavour package (linux-image-amd64) names the release's current kernel.
package=$(apt-cache depends "linux-image-$arch:$arch" | awk '$1 == "Depends:" && $2 ~ /^linux-image-/ { print $2; exit }')
[ -n "$package" ] || { echo "no kernel package behind linux-image-$arch" >&2; exit 1; }
# Later releases split it: the kernel itself and its modules are packages of
# their own, which the image package depends on.
(cd "$work/deb" && apt-get download "$package" >/dev/null 2>&1 ||
	{ echo "apt-get download $package failed" >&2; exit 1; })
parts=$(dpkg-deb -f "$work"/deb/*.deb Depends | tr ',' '\n' | awk '$1 ~ /^linux-(binary|modules)-/ { print $1 }')
for part in $parts; do
	(cd "$work/deb" && apt-get download "$part:$arch" >/dev/null 2>&1 ||
		{ echo "apt-get download $part failed" >&2; exit 1; })
done
for deb in "$work"/deb/*.deb; do
	dpkg-deb -x "$deb" "$work/kernel"
done
# Debian 13 ships the modules under /usr; kmod looks under either.
if [ -d "$work/kernel/usr/lib/modules" ]; then
	mkdir -p "$work/kernel/lib"
	mv "$work/kernel/usr/lib/modules" "$work/kernel/lib/modules"
fi
mkdir -p "$work/kernel/usr/lib"
ln -s ../../lib/modules "$work/kernel/usr/lib/modules"
version=$(ls "$work/kernel/lib/modules")
# In /boot, or (split) beside its modules.
kernel=$work/kernel/boot/vmlinuz-$version
[ -f "$kernel" ] || kernel=$work/kernel/lib/modules/$version/vmlinuz
[ -f "$kernel" ] || { echo "no vmlinuz-$version in $package" >&2; exit 1; }
cp "$kernel" "$work/vmlinuz"

# The display devices (virtio-gpu, bochs), the root over 9p, the overlay of
# root's home, the serial
# ports of the program's output and of the agent, the keyboard's and the
# mouse's event devices: each module with what it needs, in load order. On
# arm64's virt machine the keyboard and the mouse are virtio ones.
depmod -b "$work/kernel" "$version" 2>/dev/null
for m in virtio_pci virtio_gpu bochs 9p 9pnet_virtio overlay virtio_console evdev psmouse \
	$([ "$arch" = arm64 ] && echo virtio_input); do
	# Not found: built in (a kernel's list of those is in no package).
	modprobe -d "$work/kernel" -S "$version" --show-depends "$m" 2>/dev/null || true
done | awk '$1 == "insmod" && !seen[$2]++ { print $2 }' > "$work/order"
: > "$work/root/modules"
while read -r path; do
	name=$(basename "$path")
	case $name in
	*.xz) busybox xzcat "$path" > "$work/root/lib/modules/${name%.xz}"; name=${name%.xz} ;;
	*.zst) zstdcat "$path" > "$work/root/lib/modules/${name%.zst}"; name=${name%.zst} ;;
	*) cp "$path" "$work/root/lib/modules/$name" ;;
	esac
	echo "$name" >> "$work/root/modules"
done < "$work/order"

# busybox-static's: the initramfs has no libraries. Another architecture's
# is its package's, unpacked as the kernel is.
if [ "$arch" = "$(dpkg --print-architecture)" ]; then
	cp /bin/busybox "$work/root/bin/busybox"
else
	mkdir "$work/busybox"
	(cd "$work/busybox" && apt-get download "busybox-static:$arch" >/dev/null 2>&1 ||
		{ echo "apt-get download busybox-static:$arch failed" >&2; exit 1; })
	dpkg-deb -x "$work"/busybox/*.deb "$work/busybox"
	cp "$(ls "$work"/busybox/bin/busybox "$work"/busybox/usr/bin/busybox 2>/dev/null | head -n 1)" \
		"$work/root/bin/busybox"
fi
install -m 755 "$here/init" "$work/root/init"
(cd "$work/root" && find . | LC_ALL=C sort | cpio -o -H newc --quiet | gzip -1) > "$work/initrd.img"

accel=tcg
if [ "$arch" = "$(dpkg --print-architecture)" ] && [ -r /dev/kvm ] && [ -w /dev/kvm ]; then
	"$qemu" -accel kvm -m 256 -nodefaults -no-user-config -display none -no-reboot \
		-kernel "$work/vmlinuz" -initrd "$work/initrd.img" -append "console=ttyS0 quiet panic=-1" \
		-serial "file:$work/serial" >/dev/null 2>&1 &
	pid=$!
	# Under KVM the guest's init is up in a second or two; this is ten times
	# that, and the cost of a wrong answer is only TCG's slowness.
	for _ in $(seq 200); do
		grep -q fv-init "$work/serial" 2>/dev/null && { accel=kvm; break; }
		kill -0 $pid 2>/dev/null || break
		sleep 0.1
	done
	kill $pid 2>/dev/null || true
	wait $pid 2>/dev/null || true
fi
echo $accel > "$work/accel"
mv "$work/vmlinuz" "$dir/vmlinuz"
mv "$work/initrd.img" "$dir/initrd.img"
mv "$work/accel" "$dir/accel"
rm -rf "$work"
