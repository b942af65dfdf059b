#!/usr/bin/env bash
# Replaces the vendored lit-html (src/ui/third_party/lit-html) with the pinned version from npm.
# Only the production ES modules the pages import are kept, unchanged, with the licence.
# To move to another version: change VERSION, run this, and check the pages still render.
set -euo pipefail
VERSION=3.3.3
FILES=(LICENSE lit-html.js directive.js directive-helpers.js async-directive.js directives/repeat.js)

cd "$(dirname "$0")/.."
dest=src/ui/third_party/lit-html
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

(cd "$work" && npm pack --silent "lit-html@$VERSION" >/dev/null)
tar -xzf "$work/lit-html-$VERSION.tgz" -C "$work"

rm -rf "$dest"
for f in "${FILES[@]}"; do
  mkdir -p "$dest/$(dirname "$f")"
  cp "$work/package/$f" "$dest/$f"
done
echo "lit-html $VERSION" >"$dest/VERSION"
echo "lit-html $VERSION in $dest; the files are listed in src/ui/bundle_files.cmake."
