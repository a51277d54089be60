#!/bin/sh
# Starts the @SERVER@ program of this platform's npm package in place of this script (exec), so
# that no process stands between the host and the server.
here=$(dirname "$(readlink -f "$0")")
program=@SERVER@
case "$(uname -s)-$(uname -m)" in
  Linux-x86_64) platform=linux-x64 ;;
  Linux-aarch64 | Linux-arm64) platform=linux-arm64 ;;
  # npm on Windows runs this script with the sh of Git for Windows (MSYS2) or Cygwin.
  MINGW*-x86_64 | MSYS*-x86_64 | CYGWIN*-x86_64) platform=win32-x64 program=@SERVER@.exe ;;
  *)
    echo "@SERVER@: no build for $(uname -s) $(uname -m)" >&2
    exit 1
    ;;
esac
# npm puts the platform's package beside this one, or, when it cannot, inside it.
for dir in "$here/../../@SERVER@-$platform" "$here/../node_modules/@quillfen/@SERVER@-$platform"; do
  if [ -x "$dir/$program" ]; then exec "$dir/$program"; fi
done
echo "@SERVER@: the package @quillfen/@SERVER@-$platform is not installed" >&2
exit 1
