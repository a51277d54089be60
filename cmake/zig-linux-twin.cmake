# The Linux twin of the macOS programs: the same zig clang and libc++ building the same sources
# for x86-64 Linux with musl, statically, so that they run here. PLUGINS_PLATFORM=macos (set by
# the preset) puts the macOS platform source in place of the Linux one.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(PLUGINS_ZIG_TARGET x86_64-linux-musl)
include(${CMAKE_CURRENT_LIST_DIR}/zig.cmake)
