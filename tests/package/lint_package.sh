#!/bin/sh
# Builds the Debian package into a temporary folder and holds it to lintian (no error, no
# warning), then runs its maintainer scripts where udev cannot help: they must still succeed.
# Usage: lint_package.sh CPACK BUILD_DIR HAVE_HELP2MAN; exits 77 (skipped) without the tools.
set -eu
cpack=$1
build=$2
have_help2man=$3

if ! command -v lintian >/dev/null 2>&1; then
    echo "skipped: lintian is not installed"
    exit 77
fi
if [ "$have_help2man" != 1 ]; then
    echo "skipped: help2man was not found when the build was configured (no manual pages)"
    exit 77
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if ! "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1; then
    cat "$work/cpack.log"
    exit 1
fi
set -- "$work"/out/*.deb
if [ $# -ne 1 ] || [ ! -f "$1" ]; then
    echo "cpack made no single package:" "$@"
    exit 1
fi
deb=$1
status=0

echo "== lintian $(basename "$deb")"
lintian --fail-on error,warning --display-info --pedantic "$deb" >"$work/lintian.log" 2>&1 || status=1
grep -v '^running with root privileges' "$work/lintian.log" || true

recommends=$(dpkg-deb --field "$deb" Recommends)
case ", $recommends," in
*", fonts-noto-cjk,"*) ;;
*)
    echo "Recommends lacks fonts-noto-cjk: $recommends"
    status=1
    ;;
esac

# An install must not fail where udev is not running or udevadm fails (chroots, image builds).
mkdir "$work/control" "$work/bin"
dpkg-deb --control "$deb" "$work/control"
printf '#!/bin/sh\necho "$*" >>"%s/udevadm.calls"\nexit 1\n' "$work" >"$work/bin/udevadm"
chmod +x "$work/bin/udevadm"
for step in "postinst configure" "postrm remove" "postrm purge"; do
    set -- $step
    if ! PATH="$work/bin:$PATH" sh "$work/control/$1" "$2"; then
        echo "$step failed with a failing udevadm"
        status=1
    fi
done
if [ ! -S /run/udev/control ] && [ -e "$work/udevadm.calls" ]; then
    echo "the maintainer scripts called udevadm without a running udev:"
    cat "$work/udevadm.calls"
    status=1
fi

exit $status
