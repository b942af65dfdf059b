#!/usr/bin/env bash
# Runs COMMAND as root inside a QEMU guest booting Debian's own kernel, for tests that need a
# real HID kernel path (uhid -> hidraw -> udev) this machine's kernel lacks.
#
# Usage: tests/kernel/guest.sh COMMAND [ARGS...]
#
# The guest sees this machine's root read-only and the project folder (ORVIK_GUEST_SHARE, by
# default the git top-level of the current folder or else of this script) writable at the same
# path; COMMAND runs in the current folder with udevd running and /dev/uhid present, stdin from
# /dev/null. Its stdout, stderr and exit status come back once the guest has powered off; what it
# leaves running is killed. Passed through: ORVIK_*, QT_*, ASAN_*, UBSAN_*, LSAN_*, GTEST_*,
# LANG, LC_* and the names listed in ORVIK_GUEST_ENV. For a user other than root, run
# `setpriv --reuid=65534 --regid=65534 --clear-groups CMD` as the command.
#
#   ORVIK_GUEST_UDEV_RULES  a rules file to install in /run/udev/rules.d before udevd starts
#   ORVIK_GUEST_TIMEOUT     seconds before a hung guest is killed (600)
#   ORVIK_GUEST_CACHE       where the initramfs and the unpacked kernel are kept
#                           (build/kernel-guest of the repo)
#   ORVIK_GUEST_KVM=1       use KVM instead of TCG
#   ORVIK_GUEST_MEMORY      guest memory (2G)
#
# Exits with COMMAND's status, or 125 when the guest itself failed.
set -euo pipefail

fail() {
    echo "guest.sh: $*" >&2
    exit 125
}

[ $# -gt 0 ] || fail "usage: guest.sh COMMAND [ARGS...]"

script=$(readlink -f "${BASH_SOURCE[0]}")
script_dir=$(dirname "$script")
repo=$(git -C "$script_dir" rev-parse --show-toplevel 2>/dev/null || readlink -f "$script_dir/../..")
cwd=$(pwd -P)
share=${ORVIK_GUEST_SHARE:-$(git rev-parse --show-toplevel 2>/dev/null || echo "$repo")}
share=$(readlink -f "$share")
[ -d "$share" ] || fail "the folder to share does not exist: $share"
[ "$share" != / ] || fail "the writable share cannot be /"
cache=${ORVIK_GUEST_CACHE:-$repo/build/kernel-guest}
timeout_s=${ORVIK_GUEST_TIMEOUT:-600}

command -v qemu-system-x86_64 >/dev/null || fail "qemu-system-x86_64 is missing (package qemu-system-x86)"
busybox=/bin/busybox
[ -x "$busybox" ] || fail "$busybox is missing (package busybox-static)"

# The newest kernel that has its modules installed.
kver=
for k in $(ls /boot/vmlinuz-* 2>/dev/null | sed 's|^/boot/vmlinuz-||' | sort -rV); do
    if [ -f "/lib/modules/$k/modules.dep" ]; then
        kver=$k
        break
    fi
done
[ -n "$kver" ] || fail "no kernel with modules under /boot and /lib/modules (package linux-image-amd64)"
kernel=/boot/vmlinuz-$kver
[ -r "$kernel" ] || fail "$kernel is not readable"
moddir=/lib/modules/$kver

# Guest side, first stage: PID 1 in the initramfs, mounts the shares and switches root.
init_script() {
    cat <<'EOF'
#!/bin/busybox sh
/bin/busybox mkdir -p /proc /sys /dev /newroot
/bin/busybox --install -s /bin
export PATH=/bin
mount -t devtmpfs dev /dev
exec </dev/console >/dev/console 2>&1
die() {
    echo "guest init: $*"
    poweroff -f
}
mount -t proc proc /proc
mount -t sysfs sys /sys
while read -r m; do
    insmod "/lib/modules/$m" || die "cannot load $m"
done </modules
# The 9p channels show up while virtio_pci probes; a few tries cover a slow probe.
opts=trans=virtio,version=9p2000.L,msize=512000
tries=0
until mount -t 9p -o "$opts,ro,cache=loose" orvikroot /newroot 2>/dev/null; do
    tries=$((tries + 1))
    [ $tries -lt 200 ] || die "cannot mount the root share"
    usleep 10000
done
mount -t tmpfs -o mode=0755,nosuid,nodev run /newroot/run
mount -t tmpfs -o mode=1777,nosuid,nodev tmp /newroot/tmp
mkdir -p /newroot/run/orvik/io
mount -t 9p -o "$opts,cache=none" orvikrun /newroot/run/orvik/io || die "cannot mount the run folder"
share=$(cat /newroot/run/orvik/io/share)
mkdir -p "/newroot$share"
mount -t 9p -o "$opts,cache=mmap" orvikshare "/newroot$share" || die "cannot mount $share"
for d in dev proc sys; do
    mount --move "/$d" "/newroot/$d"
done
mkdir -p /newroot/dev/pts /newroot/dev/shm
mount -t devpts -o mode=620,ptmxmode=666,gid=5 devpts /newroot/dev/pts
mount -t tmpfs -o mode=1777,nosuid,nodev shm /newroot/dev/shm
cp /bin/busybox /stage2 /runner /newroot/run/orvik/
exec switch_root /newroot /run/orvik/busybox sh /run/orvik/stage2
EOF
}

# Second stage: PID 1 in the shared root, starts udevd and runs the command. Its own steps use
# the static busybox: each dynamically linked program costs a tenth of a second under TCG.
stage2_script() {
    cat <<'EOF'
io=/run/orvik/io
/run/orvik/busybox mkdir /run/orvik/bin
/run/orvik/busybox --install -s /run/orvik/bin
export PATH=/run/orvik/bin
mkdir -p /run/udev/rules.d /tmp/home
chmod 1777 /tmp/home
# Drivers for HID devices only: probing the rest of the virtual machine would slow every boot.
echo 'ACTION=="add", SUBSYSTEM=="hid", ENV{MODALIAS}=="?*", RUN{builtin}+="kmod load"' \
    >/run/udev/rules.d/80-drivers.rules
cp "$io"/rules.d/* /run/udev/rules.d/ 2>/dev/null
sys_path=/usr/sbin:/usr/bin:/sbin:/bin
PATH=$sys_path /lib/systemd/systemd-udevd --daemon >/run/orvik/udevd.log 2>&1
# Every device again for udevd, as at a real boot, but for the virtual consoles, memory blocks,
# ACPI nodes, CPUs and the clock: two thirds of the events and nothing a HID test looks at.
PATH=$sys_path udevadm trigger --action=add --settle --subsystem-nomatch=tty --subsystem-nomatch=vc \
    --subsystem-nomatch=memory --subsystem-nomatch=acpi --subsystem-nomatch=cpu --subsystem-nomatch=rtc
# Each write to the run folder is a round trip to the host: the output goes through pipes,
# so a chatty command's lines reach it in blocks.
mkfifo /run/orvik/stdout /run/orvik/stderr
dd bs=65536 status=none </run/orvik/stdout >"$io/stdout" &
out=$!
dd bs=65536 status=none </run/orvik/stderr >"$io/stderr" &
err=$!
env -i /bin/bash /run/orvik/runner </dev/null >/run/orvik/stdout 2>/run/orvik/stderr
status=$?
# What the command left running would keep the pipes open; the guest is ending anyway.
for p in /proc/[0-9]*; do
    p=${p#/proc/}
    case " 1 $out $err " in
        *" $p "*) ;;
        *) kill -KILL "$p" 2>/dev/null ;;
    esac
done
wait $out $err
echo $status >"$io/status.part"
mv "$io/status.part" "$io/status"
exec poweroff -f
EOF
}

# Third: clears the environment to the passed-through one, then runs the command.
runner_script() {
    cat <<'EOF'
io=/run/orvik/io
export PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
export HOME=/tmp/home USER=root LOGNAME=root SHELL=/bin/bash
mapfile -d '' -t vars <"$io/env"
for kv in "${vars[@]}"; do
    export "$kv"
done
mapfile -d '' -t argv <"$io/argv"
IFS= read -r -d '' cwd <"$io/cwd" || true
if ! cd "$cwd" 2>/dev/null; then
    echo "guest.sh: $cwd is not in the guest (the guest's /tmp and /run are its own)" >&2
    exit 125
fi
unset io vars kv cwd OLDPWD
exec "${argv[@]}"
EOF
}

# Modules in load order: each one's dependencies from modules.dep before it.
modules_in_order() {
    awk -v want="virtio_pci 9pnet_virtio 9p uhid hid_generic" '
        {
            sub(":", "", $1)
            n = $1; sub(".*/", "", n); sub("\\.ko.*", "", n); gsub("-", "_", n)
            path[n] = $1
            deps[n] = ""
            for (i = 2; i <= NF; i++) {
                d = $i; sub(".*/", "", d); sub("\\.ko.*", "", d); gsub("-", "_", d)
                deps[n] = deps[n] " " d
            }
        }
        function visit(n,   k, list, i) {
            if (n in seen) return
            seen[n] = 1
            if (!(n in path)) return  # built into the kernel
            k = split(deps[n], list, " ")
            for (i = k; i >= 1; i--) visit(list[i])
            print path[n]
        }
        END { k = split(want, w, " "); for (i = 1; i <= k; i++) visit(w[i]) }
    ' "$moddir/modules.dep"
}

# Checking a module's signature takes longer than loading it under TCG; the test kernel does
# not insist on them.
strip_signature() {
    local ko=$1 size siglen
    size=$(stat -c %s "$ko")
    [ "$(tail -c 28 "$ko")" = "~Module signature appended~" ] || return 0
    siglen=$(od -An -tu1 -j $((size - 32)) -N4 "$ko" | awk '{ print $1 * 16777216 + $2 * 65536 + $3 * 256 + $4 }')
    truncate -s $((size - 40 - siglen)) "$ko"
}

build_initramfs() {
    local out=$1 tmp m name
    tmp=$1.d
    mkdir -p "$tmp/bin" "$tmp/lib/modules" || return 1
    cp "$busybox" "$tmp/bin/busybox" || return 1
    init_script >"$tmp/init"
    stage2_script >"$tmp/stage2"
    runner_script >"$tmp/runner"
    chmod 755 "$tmp/init"
    : >"$tmp/modules"
    for m in $(modules_in_order); do
        name=$(basename "$m")
        # busybox insmod takes plain modules only.
        case $name in
            *.ko) cp "$moddir/$m" "$tmp/lib/modules/$name" ;;
            *.ko.xz) xz -dc "$moddir/$m" >"$tmp/lib/modules/${name%.xz}" ;;
            *.ko.zst) zstd -qdc "$moddir/$m" >"$tmp/lib/modules/${name%.zst}" ;;
            *.ko.gz) gzip -dc "$moddir/$m" >"$tmp/lib/modules/${name%.gz}" ;;
            *) echo "guest.sh: unknown module format: $m" >&2; false ;;
        esac || return 1
        name=${name%.ko*}.ko
        strip_signature "$tmp/lib/modules/$name" || return 1
        echo "$name" >>"$tmp/modules"
    done
    grep -qx uhid.ko "$tmp/modules" || return 1
    (cd "$tmp" && find . -mindepth 1 | LC_ALL=C sort | cpio -o -H newc --quiet -R 0:0) | gzip -1 >"$out"
}

# The ELF kernel inside the bzImage: QEMU starts it straight at its PVH entry, which saves the
# firmware's real-mode boot and the decompression under TCG, most of ten seconds.
extract_vmlinux() {
    local out=$1 setup start offset length magic
    setup=$(od -An -tu1 -j $((0x1f1)) -N1 "$kernel" | tr -d ' ')
    [ "$setup" -ne 0 ] || setup=4
    start=$(((setup + 1) * 512))
    offset=$(od -An -tu4 -j $((0x248)) -N4 "$kernel" | tr -d ' ')
    length=$(od -An -tu4 -j $((0x24c)) -N4 "$kernel" | tr -d ' ')
    magic=$(od -An -tx1 -j $((start + offset)) -N4 "$kernel" | tr -d ' ')
    local unpack
    # The build appends the unpacked size to xz and zstd payloads; gzip carries its own.
    case $magic in
        fd377a58) unpack="xz -dc" length=$((length - 4)) ;;
        28b52ffd) unpack="zstd -qdc" length=$((length - 4)) ;;
        1f8b08*) unpack="gzip -dc" ;;
        *) return 1 ;;
    esac
    dd if="$kernel" iflag=skip_bytes,count_bytes skip=$((start + offset)) count="$length" status=none |
        $unpack >"$out" 2>/dev/null || return 1
    [ "$(od -An -tx1 -N4 "$out" | tr -d ' ')" = 7f454c46 ]
}

# Kept per kernel and per version of this script; several runs at once each build to their
# own file and the atomic rename leaves one whole image whichever wins.
key=$({ echo "$kver"; cat "$script"; stat -c %s-%Y "$busybox"; } | sha256sum | cut -c1-16)
initramfs=$cache/initramfs-$kver-$key.cpio.gz
if [ ! -f "$initramfs" ]; then
    mkdir -p "$cache" && part=$(mktemp "$cache/.initramfs.XXXXXX") || fail "cannot write to $cache"
    built=0
    build_initramfs "$part" && built=1
    rm -rf "$part.d"
    [ $built = 1 ] || { rm -f "$part"; fail "cannot build the initramfs in $cache"; }
    chmod 644 "$part"
    mv -f "$part" "$initramfs"
    # Images of earlier versions, once no run can still be starting from them.
    find "$cache" -maxdepth 1 -name 'initramfs-*.cpio.gz' ! -name "${initramfs##*/}" -mmin +60 -delete 2>/dev/null || true
fi
if grep -qx CONFIG_PVH=y "/boot/config-$kver" 2>/dev/null; then
    vmlinux=$cache/vmlinux-$kver-$(stat -c %s-%Y "$kernel")
    if [ ! -f "$vmlinux" ]; then
        part=$(mktemp "$cache/.vmlinux.XXXXXX") || fail "cannot write to $cache"
        if extract_vmlinux "$part"; then
            chmod 644 "$part"
            mv -f "$part" "$vmlinux"
            find "$cache" -maxdepth 1 -name 'vmlinux-*' ! -name "${vmlinux##*/}" -mmin +60 -delete 2>/dev/null || true
        else
            rm -f "$part"
        fi
    fi
    [ ! -f "$vmlinux" ] || kernel=$vmlinux
fi

# The run folder is the guest's only way back: command, environment in, output and status out.
run=$(mktemp -d "${TMPDIR:-/tmp}/orvik-guest.XXXXXX")
qpid=
cleanup() {
    [ -z "$qpid" ] || kill "$qpid" 2>/dev/null || true
    rm -rf "$run"
}
trap cleanup EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

printf '%s\0' "$@" >"$run/argv"
printf '%s' "$cwd" >"$run/cwd"
printf '%s' "$share" >"$run/share"
pass=" ${ORVIK_GUEST_ENV:-} "
: >"$run/env"
while IFS= read -r name; do
    if [[ $name =~ ^(ORVIK_|QT_|ASAN_|UBSAN_|LSAN_|GTEST_|LC_) || $name == LANG || $pass == *" $name "* ]]; then
        printf '%s=%s\0' "$name" "${!name}" >>"$run/env"
    fi
done < <(compgen -e)
mkdir "$run/rules.d"
if [ -n "${ORVIK_GUEST_UDEV_RULES:-}" ]; then
    rules=$ORVIK_GUEST_UDEV_RULES
    [ -f "$rules" ] || fail "no such udev rules file: $rules"
    base=$(basename "$rules")
    [[ $base == *.rules ]] || base=$base.rules
    cp "$rules" "$run/rules.d/$base"
fi

if [ "${ORVIK_GUEST_KVM:-0}" = 1 ]; then
    accel=(-accel kvm -cpu host)
else
    accel=(-accel tcg -cpu max)
fi
cpus=$(nproc)
[ "$cpus" -le 2 ] || cpus=2
# Passthrough keeps the real owners and modes, which needs root; otherwise ownership is the
# caller's and the guest's chowns are ignored.
if [ "$(id -u)" -eq 0 ]; then model=passthrough; else model=none; fi
fs=local,security_model=$model,multidevs=remap
# QEMU reads a doubled comma as a comma inside an option's value.
share_opt=${share//,/,,}
run_opt=${run//,/,,}

# A throwaway test kernel: the crypto self-tests, the read-only data check and ACPI's routing of
# PCI interrupts each cost most of a second under TCG.
boot_opts="cryptomgr.notests rodata=off acpi=noirq"

timeout -k 5 "$timeout_s" qemu-system-x86_64 \
    -nodefaults -no-user-config -nographic -no-reboot \
    "${accel[@]}" -smp "$cpus" -m "${ORVIK_GUEST_MEMORY:-2G}" \
    -kernel "$kernel" -initrd "$initramfs" \
    -append "console=ttyS0 quiet loglevel=4 panic=-1 rdinit=/init $boot_opts" \
    -serial "file:$run/console.log" -monitor none \
    -fsdev "$fs,id=root,path=/,readonly=on" -device virtio-9p-pci,fsdev=root,mount_tag=orvikroot \
    -fsdev "$fs,id=share,path=$share_opt" -device virtio-9p-pci,fsdev=share,mount_tag=orvikshare \
    -fsdev "$fs,id=run,path=$run_opt" -device virtio-9p-pci,fsdev=run,mount_tag=orvikrun \
    </dev/null >"$run/qemu.log" 2>&1 &
qpid=$!
qstatus=0
wait "$qpid" || qstatus=$?
qpid=

[ ! -f "$run/stdout" ] || cat "$run/stdout"
[ ! -f "$run/stderr" ] || cat "$run/stderr" >&2
if [ ! -f "$run/status" ]; then
    if [ "$qstatus" -eq 124 ]; then
        echo "guest.sh: the guest did not finish within $timeout_s s" >&2
    else
        echo "guest.sh: the guest ended without the command's status (qemu exit $qstatus)" >&2
    fi
    for log in qemu.log console.log; do
        if [ -s "$run/$log" ]; then
            echo "guest.sh: last lines of $log:" >&2
            tail -n 30 "$run/$log" | sed 's/\x1b\[[0-9;?]*[A-Za-z]//g; s/\x1bc//g; s/\r//g' >&2
        fi
    done
    exit 125
fi
exit "$(cat "$run/status")"
