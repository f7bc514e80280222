#!/bin/bash
# Fetches the web build of the Ruffle engine the player bundle ships, through npm, checks the
# tarball against its pinned integrity value and unpacks only the files the player serves
# (ruffle.js, its two core chunks, both WebAssembly builds and the licences; no source maps).
#   scripts/fetch-ruffle.sh DEST     DEST gets the files and a stamp; a second run is a no-op
set -euo pipefail

VERSION=0.6.0
INTEGRITY='sha512-P2X1zDENBoiLt2ZjPcsUzaDxoR7fVF2e1U/bi7hbIAQEjkykxljSoG8AgbywHvlVVzL9Y5tIZMRqDwIm31jgPA=='
dest=${1:?usage: fetch-ruffle.sh DEST}
stamp="$dest/.ruffle-$VERSION"

if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$INTEGRITY" ]; then exit 0; fi
command -v npm >/dev/null || { echo "fetch-ruffle: npm is not installed (apt-get install npm)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && npm pack --silent "@ruffle-rs/ruffle@$VERSION" >/dev/null)
tarball=$(ls "$work"/*.tgz)
got="sha512-$(openssl dgst -sha512 -binary "$tarball" | base64 -w0)"
if [ "$got" != "$INTEGRITY" ]; then
    echo "fetch-ruffle: integrity mismatch for @ruffle-rs/ruffle@$VERSION: $got" >&2
    exit 1
fi
mkdir -p "$work/x"
tar -xzf "$tarball" -C "$work/x" --no-same-owner --no-same-permissions
pkg="$work/x/package"
files=(ruffle.js LICENSE_MIT LICENSE_APACHE)
for f in "$pkg"/core.ruffle.*.js "$pkg"/*.wasm; do files+=("$(basename "$f")"); done
[ ${#files[@]} -eq 7 ] || { echo "fetch-ruffle: unexpected package contents" >&2; exit 1; }
mkdir -p "$dest"
rm -f "$dest"/*.js "$dest"/*.wasm
for f in "${files[@]}"; do install -m 0644 "$pkg/$f" "$dest/$f"; done
echo "$INTEGRITY" >"$stamp"
