#!/bin/sh
# Runs an arm64 program on this machine: qemu user-mode emulation, with the arm64 C library of
# Debian's cross toolchain for programs that are linked dynamically (the tests).
QEMU_LD_PREFIX=${QEMU_LD_PREFIX:-/usr/aarch64-linux-gnu} exec qemu-aarch64-static "$@"
