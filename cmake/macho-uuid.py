#!/usr/bin/env python3
"""Sets the LC_UUID of a thin 64-bit Mach-O program from its own bytes.

zig's linker makes the UUID from a hash that it splits among the processors the link may use,
so the same objects linked on machines with different processor counts get different UUIDs. The
UUID stays (macOS tools and crash reports match a program with its debug file by it), but it is
made again here as an MD5 of the file with the UUID zeroed, up to the code signature, which
depends on the UUID and is made afresh when the program is stripped. The result is a version 3
(name-based, MD5) UUID, as Apple's own linker writes.
  usage: macho-uuid.py PROGRAM
"""
import hashlib
import struct
import sys

LC_UUID = 0x1B
LC_CODE_SIGNATURE = 0x1D
MH_MAGIC_64 = 0xFEEDFACF

path = sys.argv[1]
data = bytearray(open(path, 'rb').read())
if struct.unpack_from('<I', data, 0)[0] != MH_MAGIC_64:
    sys.exit(f'{path}: not a thin 64-bit little-endian Mach-O file')
ncmds = struct.unpack_from('<I', data, 16)[0]
at, uuid_at, signed_up_to = 32, None, len(data)
for _ in range(ncmds):
    command, size = struct.unpack_from('<II', data, at)
    if command == LC_UUID:
        uuid_at = at + 8
    elif command == LC_CODE_SIGNATURE:
        signed_up_to = struct.unpack_from('<I', data, at + 8)[0]
    at += size
if uuid_at is None:
    sys.exit(f'{path}: no LC_UUID')
data[uuid_at:uuid_at + 16] = bytes(16)
uuid = bytearray(hashlib.md5(bytes(data[:signed_up_to])).digest())
uuid[6] = (uuid[6] & 0x0F) | 0x30
uuid[8] = (uuid[8] & 0x3F) | 0x80
data[uuid_at:uuid_at + 16] = uuid
open(path, 'wb').write(data)
