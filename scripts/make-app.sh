#!/usr/bin/env bash
# Assembles an application bundle from a package manifest:
#
#   scripts/make-app.sh [--standin] MANIFEST.json OUT.app
#
#   OUT.app/Contents/MacOS/<name>                      the runtime (a copy: it finds its bundle
#                                                      from its own path)
#   OUT.app/Contents/Frameworks/libqelwebview.so       the web view's engine, loaded by the
#                                                      runtime at a movie's first browser
#   OUT.app/Contents/Resources/qel.dat                 written by qelpack from the manifest
#   OUT.app/Contents/Resources/Flash Player.plugin     the player plug-in bundle (build/player),
#                                                      or with --standin the stand-in (build/standin)
#   OUT.app/Contents/Resources/mms.cfg                 when the manifest's folder has one
#   OUT.app/Contents/Resources/cacert.pem              when the manifest's folder has one: the
#                                                      certificates that HTTPS servers are checked
#                                                      against (instead of the system's)
#
# <name> is OUT's folder name without ".app". The build folder is $QEL_BUILD_DIR (default
# build/ at the top of the tree) and must hold qelruntime, qelpack, the web view's engine and the
# plug-in.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bundle=player
if [ "${1:-}" = "--standin" ]; then
  bundle=standin
  shift
fi
if [ $# -ne 2 ]; then
  echo "usage: $0 [--standin] MANIFEST.json OUT.app" >&2
  exit 2
fi
manifest=$1
out=${2%/}
build=${QEL_BUILD_DIR:-$top/build}

runtime="$build/src/runtime/qelruntime"
qelpack="$build/tools/qelpack"
webview="$build/src/modules/browser/libqelwebview.so"
plugin="$build/$bundle/Flash Player.plugin"
for need in "$runtime" "$qelpack" "$webview" "$plugin/Contents/Linux/Flash Player.so"; do
  if [ ! -e "$need" ]; then
    echo "make-app: $need is missing (build the targets qelruntime, qelpack, qel_webview and $bundle first)" >&2
    exit 1
  fi
done
case "$out" in
  *.app) ;;
  *) echo "make-app: $out must end in .app" >&2; exit 2 ;;
esac
name=$(basename "$out" .app)
if [ -z "$name" ]; then
  echo "make-app: $out has no bundle name" >&2
  exit 2
fi

rm -rf "$out"
mkdir -p "$out/Contents/MacOS" "$out/Contents/Frameworks" "$out/Contents/Resources"
cp "$runtime" "$out/Contents/MacOS/$name"
cp "$webview" "$out/Contents/Frameworks/"
cp -R "$plugin" "$out/Contents/Resources/"
"$qelpack" build "$manifest" "$out/Contents/Resources/qel.dat" >/dev/null
manifest_dir=$(cd "$(dirname "$manifest")" && pwd)
for file in mms.cfg cacert.pem; do
  if [ -f "$manifest_dir/$file" ]; then
    cp "$manifest_dir/$file" "$out/Contents/Resources/$file"
  fi
done
echo "$out/Contents/MacOS/$name"
